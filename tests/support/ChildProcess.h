#pragma once

// A program a test starts, which never outlives the test. When the test returns, even early
// from a failed check, QProcess's destructor ends it; when the test crashes or aborts, no
// destructor runs, so on Linux the kernel ends it: the child asks for SIGKILL when its parent
// dies. That signal follows the thread that started the child, so start it from the test's own
// thread.

#include <QProcess>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

class ChildProcess : public QProcess {
public:
    explicit ChildProcess(QObject *parent = nullptr) : QProcess(parent)
    {
#ifdef Q_OS_LINUX
        const pid_t test = getpid();
        setChildProcessModifier([test] {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The test may have died between the fork and the request.
            if (getppid() != test)
                _exit(127);
        });
#endif
    }
};
