#pragma once

#include <QString>

// The sync client as the local file operations see it. Each call queues one change of the
// workspace, to be sent after those before it, and returns at once; its outcome never affects
// the local operation.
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
};
