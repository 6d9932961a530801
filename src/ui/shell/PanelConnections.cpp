#include "PanelConnections.h"

#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/PanelMenuHooks.h"
#include "ui/panels/WorkspacePanel.h"

namespace {
// A file chosen in a tree: a closed board forgets its folder, and the file opens with the caret
// in it (at the match, for a file found by its text).
void openChosenFile(BoardPanel &board, ContentPanel &content, const QString &path,
                    const std::optional<ContentPanel::TextMatch> &match)
{
    if (!board.isVisible())
        board.emptyBoardFolders();
    content.loadContent(path);
    content.focusEditor();
    // After the focus: revealing a note opens its own field, which keeps the caret.
    if (match)
        content.revealMatch(*match);
}
} // namespace

void connectTree(FileTreeView &tree, WorkspacePanel &workspace, BoardPanel &board, ContentPanel &content)
{
    tree.setMenuHooks(panelMenuHooks(workspace, content));
    tree.setOpenFile(content.currentFile());
    QObject::connect(&content, &ContentPanel::contentChanged, &tree,
                     [&tree, &content] { tree.setOpenFile(content.currentFile()); });

    QObject::connect(&tree, &FileTreeView::fileActivated, &content,
                     [&board, &content](const QString &path) { openChosenFile(board, content, path, std::nullopt); });
    QObject::connect(&tree, &FileTreeView::matchActivated, &content,
                     [&board, &content](const QString &path, const QString &text, int line) {
                         openChosenFile(board, content, path, ContentPanel::TextMatch{text, line});
                     });
    QObject::connect(&tree, &FileTreeView::openAsRequested, &content, &ContentPanel::loadContentAs);

    // A folder the user opens shows in the open board too.
    QObject::connect(&tree, &FileTreeView::folderActivated, &board, [&board](const QString &path) {
        if (board.isVisible())
            board.loadBoardFolders(path);
    });
    QObject::connect(&tree, &FileTreeView::boardToggleRequested, &board, [&board](const QString &path) {
        const bool wasOpen = board.isVisible();
        board.toggle();
        if (wasOpen)
            board.emptyBoardFolders();
        else
            board.loadBoardFolders(path);
    });

    QObject::connect(&tree, &FileTreeView::reloadRequested, &workspace, [&tree, &workspace] {
        workspace.reloadWorkSpace();
        if (!workspace.isAncestorOf(&tree))
            tree.reload();
    });
}

void connectPanels(WorkspacePanel &workspace, BoardPanel &board, ContentPanel &content)
{
    workspace.setMenuHooks(panelMenuHooks(workspace, content));
    const auto connectMadeTree = [&workspace, &board, &content](FileTreeView *tree) {
        connectTree(*tree, workspace, board, content);
    };
    QObject::connect(workspace.body(), &WorkspaceBody::treeMade, &content, connectMadeTree);
    QObject::connect(&board, &BoardPanel::treeMade, &content, connectMadeTree);
    if (FileTreeView *tree = workspace.body()->treeIfMade())
        connectMadeTree(tree);

    // The board shows folders of the workspace: it lists again with the workspace's tree.
    QObject::connect(&workspace, &WorkspacePanel::reloaded, &board, &BoardPanel::reload);
    QObject::connect(&board, &BoardPanel::emptied, &content, &ContentPanel::clearContent);

    content.setWorkspaceOpen(!workspace.currentWorkspace().isEmpty());
    QObject::connect(&workspace, &WorkspacePanel::workspaceChanged, &content,
                     [&workspace, &content] { content.setWorkspaceOpen(!workspace.currentWorkspace().isEmpty()); });
    // A view made now would come last in the window's Tab order; it follows the tree instead, so
    // Shift+Tab from the text goes back to the tree.
    QObject::connect(&content, &ContentPanel::caretFieldShown, &workspace,
                     [&workspace](QWidget *field) { QWidget::setTabOrder(workspace.body()->tree(), field); });
}
