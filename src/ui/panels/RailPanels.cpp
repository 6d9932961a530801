/*
 * Keeps the workspace, board and content panels in step when a workspace folder opens, moves or
 * goes. Path tests against what a panel shows at that moment decide whether it is emptied or
 * reloaded. The methods that empty panels ask nothing themselves, so a caller awaits editorLetsGo
 * or editorLetsGoFrom first and stops on false.
 */
#include "RailPanels.h"

#include "core/util/PathRelations.h"
#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/widgets/Guarded.h"

namespace {
// Whether removing folder touches what a panel shows at shown: the same folder, one inside the
// other either way.
bool touches(const QString &folder, const QString &shown)
{
    // With folder /w/a, a panel at /w or /w/a/b is touched, one at /w/b is not.
    return !shown.isEmpty() && (isSameOrInside(shown, folder) || isSameOrInside(folder, shown));
}
} // namespace

QString RailPanels::openWorkspace() const
{
    return _workspace->currentWorkspace();
}

QCoro::Task<bool> RailPanels::editorLetsGo() const
{
    // A panel gone meanwhile holds no editor to wait for.
    QCoro::Task<bool> asking = unlessGone(_content->askToCloseView(), true);
    co_return co_await asking;
}

QCoro::Task<bool> RailPanels::editorLetsGoFrom(QString folder) const
{
    const bool goes = touches(folder, _workspace->currentWorkspace()) ||
                      (!_content->currentFile().isEmpty() && isSameOrInside(_content->currentFile(), folder));
    if (!goes)
        co_return true;
    QCoro::Task<bool> asking = editorLetsGo();
    co_return co_await asking;
}

void RailPanels::show(const QString &workspace) const
{
    _workspace->loadWorkSpaceFolders(workspace);
    _board->emptyBoardFolders();
    _content->clearContent();
}

void RailPanels::focusTree() const
{
    _workspace->focusTree();
}

void RailPanels::follow(const QString &oldFolder, const QString &newFolder) const
{
    if (!touches(oldFolder, _workspace->currentWorkspace()))
        return;
    _board->emptyBoardFolders();
    _content->clearContent();
    // The old path is still the current one here: with /w/a renamed to /w/b, an open /w/a/x
    // reloads as /w/b/x.
    _workspace->loadWorkSpaceFolders(movedPath(cleanFolder(_workspace->currentWorkspace()), oldFolder, newFolder));
}

void RailPanels::release(const QString &folder) const
{
    // Tested on its own, since leave goes by the workspace panel alone.
    if (touches(folder, _board->boardFolder()))
        _board->emptyBoardFolders();
    leave(folder);
    // Catches a file of the folder left open while the workspace panel shows an unrelated one.
    if (!_content->currentFile().isEmpty() && isSameOrInside(_content->currentFile(), folder))
        _content->clearContent();
}

void RailPanels::leave(const QString &folder) const
{
    if (!touches(folder, _workspace->currentWorkspace()))
        return;
    _content->clearContent();
    _board->emptyBoardFolders();
    _workspace->emptyWorkSpaceFolders();
}
