/*
 * Asks the file manager service on the session bus to show an entry, and opens the containing
 * folder through the desktop's URL handler when there is no bus or the call ends in an error.
 */
#include "SystemFileManager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#define NIMBREL_FILE_MANAGER_DBUS
#endif

namespace {
void openContainingFolder(const QString &path)
{
    // For a folder too, this is its parent: "/a/b" opens "/a".
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
} // namespace

void showInSystemFileManager(const QString &path)
{
#ifdef NIMBREL_FILE_MANAGER_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
        // The watcher has no parent, so its handler must delete it. An answer that takes over 5000
        // ms counts as an error and leads to the plain way.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher *finished) {
            // No file manager owns the name (or it failed): the folder opens the plain way.
            if (QDBusPendingReply<>(*finished).isError())
                openContainingFolder(path);
            finished->deleteLater();
        });
        return;
    }
#endif
    openContainingFolder(path);
}
