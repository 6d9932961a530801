#pragma once

#include "core/storage/SessionState.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <optional>

class ContentPanel;
class QWidget;
class SideRailButtonList;
class WorkspacePanel;

// Keeps the window's session in the session file and brings it back: the open workspace and
// file, the workspace tree's expanded folders, the window's size, place and maximized state and
// the workspace panel's width. Each change is written a moment after it settles, and at once by
// save(). Workspaces, files and folders that are gone are skipped without a word.
class SessionKeeper : public QObject {
    Q_OBJECT
public:
    // Changes settle this long before the session is written.
    static constexpr int kSaveDelayMs = 500;

    // window: the root view holding the panels, followed from now on with its panels; buttons
    // open the stored workspace.
    SessionKeeper(QWidget *window, WorkspacePanel &workspace, ContentPanel &content, SideRailButtonList &buttons,
                  QString file);

    // The session as the window shows it now.
    SessionState current() const;
    // Applies the stored session to the window: geometry at once (before the window is shown,
    // so it opens in its place), then the workspace, its expanded folders and the open file.
    QCoro::Task<> restore();
    // Writes the session now, when it changed since the last write.
    void save();
    bool hasPendingSave() const { return _saveTimer.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _follow();
    void _followTree();
    void _scheduleSave();
    void _applyGeometry(const SessionState &state);

    QWidget *_window;
    WorkspacePanel &_workspace;
    ContentPanel &_content;
    SideRailButtonList &_buttons;
    QString _file;
    QTimer _saveTimer;
    // What was written last (or read at the start), so an unchanged session is not written.
    std::optional<SessionState> _written;
};
