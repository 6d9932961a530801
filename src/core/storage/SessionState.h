#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

// What the window showed when it was last used, brought back at the next start: the open
// workspace and file, the workspace tree's expanded folders, the window's place and size and
// the workspace panel's width. Kept in "session.json" in the application's ".config" folder,
// apart from config.json, and written whole and atomically.
struct SessionState {
    QString workspace;
    QString openFile;
    QStringList expandedFolders;
    // The window's normal (not maximized) frame-less geometry; empty when unknown.
    QRect windowGeometry;
    bool maximized = false;
    std::optional<double> panelWidth;

    bool operator==(const SessionState &) const = default;

    // The session file inside an application folder.
    static QString filePath(const QString &appFolder);
    // Reads the session; a missing file gives an empty session. A file that cannot be read as a
    // session is set aside (kept as "<file>.corrupt-<time stamp>") and an empty session given.
    // Never throws.
    static SessionState read(const QString &file);
    // Writes the session atomically. Throws NimbrelError on failure.
    void write(const QString &file) const;
};
