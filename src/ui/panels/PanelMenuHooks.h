#pragma once

#include "widgets/CommonContextMenuItems.h"

// The panels' side of the shared context-menu entries: the open workspace from the workspace
// panel (or the file manager before that panel exists), renames that keep the content panel's
// open file, and deletes that close it.
CommonContextMenuItems::PanelHooks panelMenuHooks();
