#pragma once

#include <QString>
#include <QtGlobal>

// The sync client as the local file operations see it. Each call queues one change of the
// workspace, to be sent after those before it, and returns at once; its outcome never affects
// the local operation. It lives beside the file operations so that storage never needs the
// sync client itself.
class WorkspaceSync {
public:
    virtual ~WorkspaceSync() = default;
    // Whether a user is logged in, i.e. a session token is held.
    virtual bool hasSession() const = 0;
    virtual void createDirectory(const QString &path, const QString &workspaceName) = 0;
    virtual void uploadFile(const QString &path, const QString &workspaceName) = 0;
    virtual void uploadFileWithWebSocket(const QString &path, const QString &workspaceName) = 0;
    virtual void renameFile(const QString &oldPath, const QString &newPath, const QString &workspaceName) = 0;
    virtual void deleteFile(const QString &path, const QString &workspaceName) = 0;
    virtual void deleteDirectory(const QString &path, const QString &workspaceName) = 0;

    // The size rule: a file bigger than 9.5 MiB travels over the transfer channel instead of
    // plain HTTP.
    static constexpr qint64 largeFileThreshold = 9961472;
    static constexpr bool isLargeFile(qint64 size) { return size > largeFileThreshold; }
};
