/*
 * Gives top-level windows rounded corners in one of two ways. With translucency, prepare only sets
 * the attribute and leaves the corners to the window's own painting; without it, a MaskFollower
 * cuts the window's outline again at each resize. On X11 the choice rests on asking the server who
 * owns the compositing selection.
 */
#include "ui/platform/RoundedWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#if defined(NIMBREL_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace {
// Cuts its window to the rounded shape at every resize.
class MaskFollower : public QObject {
public:
    // The window is the follower's parent, so the follower is deleted with it and no one else has
    // to keep it.
    MaskFollower(QWidget *window, int radius) : QObject(window), _window(window), _radius(radius)
    {
        window->installEventFilter(this);
        _window->setMask(RoundedWindow::roundedRegion(_window->rect(), _radius));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widget already has its new size when this event arrives, so rect() is up to date.
        if (watched == _window && event->type() == QEvent::Resize)
            _window->setMask(RoundedWindow::roundedRegion(_window->rect(), _radius));
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *_window;
    int _radius;
};

#if defined(NIMBREL_HAVE_XCB)
// The X screen the application uses: the part after the dot of ":display.screen", else 0.
int x11ScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // Searching after the last colon leaves out dots in a host name: "my.host:0.1" gives 1, ":0"
    // gives 0.
    const qsizetype dot = display.indexOf('.', colon + 1);
    bool ok = false;
    const int screen = dot > 0 ? display.mid(dot + 1).toInt(&ok) : 0;
    return ok ? screen : 0;
}

bool x11CompositingManagerRuns()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x11ScreenNumber());
    // The 1 asks for an existing atom only, so a name that was never registered comes back as
    // XCB_ATOM_NONE.
    const auto atomCookie = xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData());
    // xcb allocates replies with malloc, hence free as the deleter.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr), &free);
    return owner && owner->owner != XCB_NONE;
}
#endif
} // namespace

bool RoundedWindow::translucencyAvailable()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
#if defined(NIMBREL_HAVE_XCB)
        // Asked each time: a compositing manager may start or stop while the program runs.
        return x11CompositingManagerRuns();
#else
        return false;
#endif
    }
    return true;
}

void RoundedWindow::prepare(QWidget *window, int radius, bool translucent)
{
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    if (!translucent)
        new MaskFollower(window, radius);
}

QRegion RoundedWindow::roundedRegion(const QRect &rect, int radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}
