#pragma once

#include "ui/widgets/CommonContextMenuItems.h"

// The panels' side of the shared context-menu entries: the open workspace from the workspace
// panel (or the file manager before that panel exists), renames and moves that keep the content
// panel's open file, deletes that close it, and new files that open in it.
CommonContextMenuItems::PanelHooks panelMenuHooks();
