#pragma once

#include <QCoroTask>
#include <QString>

class BoardPanel;
class ContentPanel;
class WorkspacePanel;

// What the side rail does to the panels beside it when a workspace is opened, renamed or
// deleted: it opens the workspace in them, lets the open editor settle its unsaved changes
// first, and empties whatever shows something of a folder that goes. The root view hands the
// rail its panels once they exist.
class RailPanels {
public:
    RailPanels(WorkspacePanel &workspace, BoardPanel &board, ContentPanel &content)
        : _workspace(&workspace), _board(&board), _content(&content)
    {
    }

    // The workspace folder the workspace panel shows; empty when none.
    QString openWorkspace() const;
    // Lets the open editor settle its unsaved changes before the content panel is emptied:
    // false when the user chose to keep editing.
    QCoro::Task<bool> editorLetsGo() const;
    // The same before folder is renamed or deleted, asked only when that empties the content
    // panel: it shows a file of the folder, or the workspace panel shows something of it.
    QCoro::Task<bool> editorLetsGoFrom(QString folder) const;
    // Shows the workspace in the workspace panel, the board and content panels empty.
    void show(const QString &workspace) const;
    void focusTree() const;
    // A panel showing something of oldFolder follows it to newFolder.
    void follow(const QString &oldFolder, const QString &newFolder) const;
    // Empties the panels that show something of the folder, which is gone.
    void release(const QString &folder) const;
    // Empties the panels when the workspace panel shows something of the folder, which stays
    // on disk but is no workspace any more.
    void leave(const QString &folder) const;

private:
    WorkspacePanel *_workspace;
    BoardPanel *_board;
    ContentPanel *_content;
};
