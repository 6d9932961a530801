#pragma once

class BoardPanel;
class ContentPanel;
class FileTreeView;
class WorkspacePanel;

// How the panels of the window's row act on one another, connected in this one place: a click
// on a tree's file row opens the file, a click on a folder row steers the board, a finished file
// operation lists the trees again, the open file shows in the trees, and whether a workspace is
// open decides the content panel's welcome screen. The trees of the workspace and board panels
// are connected as they are made.
void connectPanels(WorkspacePanel &workspace, BoardPanel &board, ContentPanel &content);

// One tree connected to the panels as the panels' own trees are. A tree outside the workspace
// panel lists itself again after its file operations, as well as the workspace's tree.
void connectTree(FileTreeView &tree, WorkspacePanel &workspace, BoardPanel &board, ContentPanel &content);
