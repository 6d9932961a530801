#pragma once

#include "ui/widgets/CommonContextMenuItems.h"

class ContentPanel;
class WorkspacePanel;

// The panels' side of the shared context-menu entries: the open workspace from the workspace
// panel, renames and moves that keep the content panel's open file, deletes that close it, and
// new files that open in it. A panel gone by the time an entry runs is left out.
CommonContextMenuItems::PanelHooks panelMenuHooks(WorkspacePanel &workspace, ContentPanel &content);

// Moves entry to newPath as a drag does, through hooks (nothing when it is there already), with
// an error told to the user as errorPrefix and the reason. False when nothing moved. Goes on to
// its end when the widget that started it goes meanwhile.
QCoro::Task<bool> moveEntryOrReport(CommonContextMenuItems::PanelHooks hooks, QString entry, QString newPath,
                                    QString errorPrefix);
