#pragma once

class QRect;
class QRegion;
class QWidget;

// Rounded corners for top-level windows (menus, dialogs without a parent window) that stay clean
// whether or not the windowing system blends translucent windows: without a compositing manager
// the see-through pixels of a translucent window show black.
namespace RoundedWindow {
// Whether translucent top-level windows are blended with what lies under them: always on Wayland
// and the other platforms; on X11 only while a compositing manager owns the screen's
// _NET_WM_CM_Sn selection.
bool translucencyAvailable();
// Prepares window, before it is shown, for corners of radius: see-through corners when
// translucent, else an opaque window cut to its rounded shape by a mask that follows its size.
void prepare(QWidget *window, int radius, bool translucent = translucencyAvailable());
// The pixels of rect inside its corners of radius.
QRegion roundedRegion(const QRect &rect, int radius);
} // namespace RoundedWindow
