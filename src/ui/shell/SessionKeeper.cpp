/*
 * Saves the window's session to a file as it changes and brings it back at start. Window, panel,
 * tree and editor changes all restart one timer, whose timeout gathers the current state and
 * writes it if it differs from _written, the state last read or written. Restoring reads the file,
 * applies the geometry, then waits for the workspace to open before it expands folders and loads
 * the file, as both belong to that workspace.
 */
#include "SessionKeeper.h"

#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/LiveFolders.h"
#include "ui/panels/SideRail.h"
#include "ui/panels/WorkspaceButton.h"
#include "ui/panels/WorkspacePanel.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/PathRelations.h"
#include "ui/widgets/Guarded.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
// Makes spellings of one path comparable as strings: /w/notes/ and /w//notes both become /w/notes.
QString cleaned(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// A place on no screen any more (a monitor unplugged) would hide the window.
bool isOnAScreen(const QRect &geometry)
{
    // Any overlap with a screen is enough, so a window partly off the edge keeps its place.
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        if (screen->availableGeometry().intersects(geometry))
            return true;
    return false;
}
} // namespace

SessionKeeper::SessionKeeper(QWidget *window, WorkspacePanel &workspace, ContentPanel &content,
                             SideRailButtonList &buttons, QString file)
    : QObject(window), _window(window), _workspace(workspace), _content(content), _buttons(buttons),
      _file(std::move(file))
{
    setObjectName(QStringLiteral("sessionKeeper"));
    _saveTimer.setSingleShot(true);
    _saveTimer.setInterval(kSaveDelayMs);
    connect(&_saveTimer, &QTimer::timeout, this, &SessionKeeper::save);
    _follow();
}

void SessionKeeper::_follow()
{
    // The window's events tell of its place, size and state; the workspace panel's resize tells of
    // a new panel width.
    _window->installEventFilter(this);
    _workspace.installEventFilter(this);
    connect(&_workspace, &WorkspacePanel::workspaceChanged, this, &SessionKeeper::_scheduleSave);
    _followTree();
    connect(&_content, &ContentPanel::contentChanged, this, &SessionKeeper::_scheduleSave);
}

void SessionKeeper::_followTree()
{
    const auto follow = [this](FileTreeView *tree) {
        connect(tree, &QTreeView::expanded, this, &SessionKeeper::_scheduleSave);
        connect(tree, &QTreeView::collapsed, this, &SessionKeeper::_scheduleSave);
    };
    // The tree may be made later, with the first workspace.
    if (FileTreeView *tree = _workspace.body()->treeIfMade())
        follow(tree);
    else
        connect(_workspace.body(), &WorkspaceBody::treeMade, this, follow);
}

bool SessionKeeper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::WindowStateChange:
        _scheduleSave();
        break;
    default:
        break;
    }
    // The filter only watches: the event still goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

void SessionKeeper::_scheduleSave()
{
    // Starting a running timer begins its delay again, so a drag with many move events leads to
    // one save, kSaveDelayMs after the last.
    _saveTimer.start();
}

SessionState SessionKeeper::current() const
{
    SessionState state;
    const bool maximized = _window->isMaximized();
    state.maximized = maximized;
    // A maximized window's own geometry is the screen's, so the size it returns to is stored
    // instead.
    const QRect geometry = maximized ? _window->normalGeometry() : _window->geometry();
    // Until the native window exists its geometry is only a default, which must not be stored as
    // the user's choice.
    if (geometry.isValid() && _window->testAttribute(Qt::WA_WState_Created))
        state.windowGeometry = geometry;
    state.panelWidth = _workspace.panelWidth();
    state.workspace = _workspace.currentWorkspace();
    if (FileTreeView *tree = _workspace.body()->treeIfMade(); tree && !state.workspace.isEmpty()) {
        QSet<QString> folders;
        if (!_workspace.isSearching())
            folders = tree->expandedFolders();
        else if (_written && _written->workspace == state.workspace)
            // A search shows hits, not folders: the expansion before it still holds.
            folders = QSet<QString>(_written->expandedFolders.begin(), _written->expandedFolders.end());
        // Folders still on their way back from the stored session count as expanded.
        folders.unite(tree->liveFolders()->pendingExpansion());
        state.expandedFolders = QStringList(folders.begin(), folders.end());
        // A set has no fixed order; without sorting, the same folders could compare as a change in
        // save() and be written again.
        state.expandedFolders.sort();
    }
    state.openFile = cleaned(_content.currentFile());
    return state;
}

void SessionKeeper::save()
{
    _saveTimer.stop();
    const SessionState state = current();
    if (_written && *_written == state)
        return;
    try {
        state.write(_file);
        // Set only after the write went through, so a failed save is tried again at the next one
        // even if nothing changed since.
        _written = state;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error saving session: ") + errorText(error));
    }
}

// A window whose old place is off every screen keeps its size but not its position. The geometry
// is set before maximizing, so that it is what the window returns to when the user restores it
// down.
void SessionKeeper::_applyGeometry(const SessionState &state)
{
    if (state.windowGeometry.isValid()) {
        if (isOnAScreen(state.windowGeometry))
            _window->setGeometry(state.windowGeometry);
        else
            _window->resize(state.windowGeometry.size());
    }
    if (state.maximized)
        _window->setWindowState(_window->windowState() | Qt::WindowMaximized);
    if (state.panelWidth)
        _workspace.setPanelWidth(*state.panelWidth);
}

QCoro::Task<> SessionKeeper::restore()
{
    const SessionState state = SessionState::read(_file);
    // Kept before anything is applied, so that the saves which restoring sets off are compared
    // with what the file already holds.
    _written = state;
    _applyGeometry(state);
    const QString folder = cleaned(state.workspace);
    if (folder.isEmpty())
        co_return;
    std::optional<WorkspaceEntry> entry;
    // Only a workspace that is still listed and whose folder still exists is reopened.
    for (const WorkspaceEntry &candidate : _buttons.workspaces().list())
        if (cleaned(candidate.folder) == folder && QFileInfo(candidate.folder).isDir())
            entry = candidate;
    if (!entry)
        co_return;
    // The keeper is a child of the window: while it lives, so does the window.
    QCoro::Task<bool> opening = _buttons.openWorkspace(*entry);
    co_await guarded(this, opening);
    // Opening can fail or another workspace can be chosen during the wait; the stored folders and
    // file are then not applied to it.
    if (cleaned(_workspace.currentWorkspace()) != folder)
        co_return;
    QSet<QString> expand;
    // With the workspace /w, the stored folder /w/a is expanded, while /w itself and /x/b are left
    // out.
    for (const QString &expanded : state.expandedFolders)
        if (isSameOrInside(expanded, folder) && cleaned(expanded) != folder)
            expand.insert(cleaned(expanded));
    _workspace.body()->tree()->liveFolders()->expandFolders(expand);
    const QString openFile = cleaned(state.openFile);
    // The file may have been deleted or replaced by a folder since the session was saved; then the
    // editor stays as it is.
    if (!openFile.isEmpty() && isSameOrInside(openFile, folder) && QFileInfo(openFile).isFile())
        _content.loadContent(openFile);
}
