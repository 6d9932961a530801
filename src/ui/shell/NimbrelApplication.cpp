/*
 * Routes Qt's messages to the log and reports exceptions that event handlers let through. The
 * message hook is process-wide and needs no application object, so it can be installed before one
 * is built. Event delivery passes through notify, where the exceptions are caught.
 */
#include "NimbrelApplication.h"

#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Log.h"

namespace {
void printToolkitMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg) {
        logLine(message);
        return;
    }
    // Qt ends the process once the handler returns from a fatal message, so both lines are logged
    // before that.
    logLine(QStringLiteral("Toolkit error: ") + message);
    // Qt fills in the file only where message context is compiled in; otherwise it is null and the
    // place reads "unavailable".
    const QString where = context.file ? QStringLiteral("%1:%2 %3")
                                             .arg(QString::fromUtf8(context.file))
                                             .arg(context.line)
                                             .arg(QString::fromUtf8(context.function ? context.function : ""))
                                       : QStringLiteral("unavailable");
    logLine(QStringLiteral("Stack trace: ") + where);
}
} // namespace

NimbrelApplication::NimbrelApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    nameApplication();
    // Lets the desktop match the window to the installed entry and its icon.
    setDesktopFileName(QStringLiteral("org.nimbrel.Nimbrel"));
}

void NimbrelApplication::nameApplication()
{
    setApplicationName(QStringLiteral("Nimbrel"));
    setOrganizationName(QStringLiteral("Nimbrel"));
    setApplicationVersion(QStringLiteral(NIMBREL_VERSION));
}

bool NimbrelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        reportUnhandledError(errorText(error), QStringLiteral("event %1 for %2")
                                                  .arg(int(event->type()))
                                                  .arg(QString::fromUtf8(receiver->metaObject()->className())));
    }
    // After a caught exception the event counts as not handled.
    return false;
}

void NimbrelApplication::installToolkitErrorHook()
{
    qInstallMessageHandler(printToolkitMessage);
}
