#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Captures what the process prints to standard output (console lines) while it lives, so a test
// can check the lines a service prints. lines() ends the capture.
class CapturedOutput {
public:
    CapturedOutput()
    {
        _file.open();
        std::fflush(stdout);
        _saved = ::dup(STDOUT_FILENO);
        ::dup2(_file.handle(), STDOUT_FILENO);
    }
    ~CapturedOutput() { restore(); }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    // What was printed so far, while the capture goes on.
    QString soFar()
    {
        std::fflush(stdout);
        QFile file(_file.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QStringList lines()
    {
        restore();
        _file.seek(0);
        return QString::fromUtf8(_file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        if (_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(_saved, STDOUT_FILENO);
        ::close(_saved);
        _saved = -1;
    }

    QTemporaryFile _file;
    int _saved = -1;
};
