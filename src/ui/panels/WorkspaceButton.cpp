/*
 * Draws and drives the round buttons of the side rail. A workspace button turns mouse, keyboard
 * and timer events into a few flags (hovered, down, keyboard focus, active), and its paint routine
 * reads those flags afresh on each repaint. Clicks, long presses and context menus end in calls on
 * the shared list object, which the buttons point to and do not own. The icon buttons follow the
 * same pattern with a tinted icon, and the add button builds on them.
 */
#include "WorkspaceButton.h"

#include "ui/panels/SideRail.h"
#include "ui/panels/WorkspaceActions.h"
#include "ui/theme/CustomIcons.h"
#include "ui/theme/WorkspaceIcons.h"
#include "core/storage/WorkspaceNames.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "core/util/Detached.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace {
// White state layers over the button's fill, as hover and press highlights.
constexpr float kHoverOpacity = 0.08f;
constexpr float kPressOpacity = 0.10f;

// Tab, Shift+Tab and shortcut focus count as keyboard focus. A click or the window being activated
// brings another reason and so draws no ring.
bool isKeyboardFocus(const QFocusEvent *event)
{
    return event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
}

// Expects a square rectangle, as the radius comes from the width alone. A point exactly on the
// edge counts as inside.
bool insideCircle(const QRect &circle, const QPoint &position)
{
    // Floating-point on purpose: for the rectangle at 14,0 sized 48 by 48 the true centre is
    // 38,24, while QRect::center() would round to 37,23. The corner 14,0 is then 24 away on both
    // axes, 1152 squared against 576, so it is outside.
    const QPointF d = QPointF(position) - QRectF(circle).center();
    const qreal radius = circle.width() / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

// A soft shadow under a raised circle: a few faint rings, a little below it.
void paintRaisedShadow(QPainter &painter, const QRectF &circle)
{
    painter.setPen(Qt::NoPen);
    // Ring 3 is 1.5 px larger all round and ring 1 is 0.5 px larger, both shifted down by 1.5 px.
    // The faint fills overlap and add up, so the shade is darkest near the circle and fades
    // outwards. The caller paints the face afterwards, over the middle.
    for (int i = 3; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 18));
        painter.drawEllipse(circle.adjusted(-i * 0.5, -i * 0.5 + 1.5, i * 0.5, i * 0.5 + 1.5));
    }
}
// Where the keyboard is: a ring in the theme's accent just inside the button's circle.
void paintFocusRing(QPainter &painter, const QRectF &circle, const QPalette &palette)
{
    // The 2 px pen is centred on its path, so moving the path in by 1 px puts the ring's outer
    // edge exactly on the circle's edge.
    painter.setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
}
} // namespace

// The list pointer is kept and later used without a check, so the list must be alive whenever the
// button acts. The timer is a child of the button and goes with it.
WorkspaceButton::WorkspaceButton(const WorkspaceEntry &entry, SideRailButtonList *list, QWidget *parent)
    : QAbstractButton(parent), _entry(entry), _list(list), _longPress(new QTimer(this))
{
    setObjectName(QStringLiteral("workspaceButton"));
    setFixedHeight(kDiameter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, moves arrive only while a mouse button is held, and the hover state, which
    // is worked out in mouseMoveEvent, would miss the plain pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(entry.name);
    setAccessibleName(entry.name);
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &QTimer::timeout, this, &WorkspaceButton::_onLongPress);
    connect(this, &QAbstractButton::clicked, this, &WorkspaceButton::loadWorkSpaceContent);
    _loadPicture();
}

void WorkspaceButton::_loadPicture()
{
    // The picture is prepared at the screen's pixel ratio, so a 48 px circle at ratio 2 gets a 96
    // px image. A null image makes the face fall back to the initials.
    _picture = workspacePictureSquare(_entry.folder, kDiameter, devicePixelRatioF());
}

QString WorkspaceButton::initialsText() const
{
    return getInitials(_entry.name.toUpper());
}

QRectF WorkspaceButton::markerRect(const QRect &circle)
{
    // With the circle at x 14 the bar runs from -2 to 10: its left 2 px fall outside the widget,
    // and 4 px stay free before the circle. Its height of 36 leaves 6 px above and below within
    // the 48 px.
    return QRectF(circle.left() - 16, circle.top() + 6, 12, 36);
}

void WorkspaceButton::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    update();
}

bool WorkspaceButton::hitButton(const QPoint &position) const
{
    // QAbstractButton asks this on press, move and release, so the empty rail space around the
    // circle neither presses nor clicks.
    return insideCircle(circleRect(), position);
}

void WorkspaceButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect circle = circleRect();

    if (_active) {
        QColor marker = palette().color(QPalette::WindowText);
        marker.setAlpha(200);
        painter.setPen(Qt::NoPen);
        painter.setBrush(marker);
        painter.drawRoundedRect(markerRect(circle), 4, 4);
    }

    paintRaisedShadow(painter, circle);
    // The state mark is an opaque fill: under the initials it keeps them readable; over a picture
    // it would hide it, so a picture gets a see-through layer on top instead.
    const bool marked = _hovered || isDown() || _keyboardFocus;
    QColor layer(Qt::white);
    // Down wins over hover and focus, here and in the choice of mark below.
    layer.setAlphaF(isDown() ? kPressOpacity : kHoverOpacity);
    QColor fill = customColors().buttonBackgroundColor;
    if (marked && _picture.isNull())
        fill = AppTheme::markFill(isDown() ? AppTheme::Mark::selected : AppTheme::Mark::hover, layer, fill,
                                  palette().color(QPalette::ButtonText));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);

    QPainterPath clip;
    clip.addEllipse(QRectF(circle));
    if (!_picture.isNull()) {
        painter.save();
        // The clip is set between save and restore so that it does not cut the highlight and the
        // focus ring drawn later.
        painter.setClipPath(clip);
        painter.drawImage(circle, _picture);
        painter.restore();
    } else {
        QFont face = font();
        face.setPixelSize(24);
        face.setBold(true);
        painter.setFont(face);
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, initialsText());
    }

    if (marked && !_picture.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawEllipse(circle);
    }
    if (_keyboardFocus)
        paintFocusRing(painter, circle, palette());
}

void WorkspaceButton::_setHovered(bool hovered)
{
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    // The widget is a wide rectangle, so the cursor has to be switched by hand as the pointer
    // crosses the circle's edge.
    setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void WorkspaceButton::mousePressEvent(QMouseEvent *event)
{
    // The base class goes first because it decides, through hitButton, whether the button is down.
    // A press beside the circle therefore starts no timer.
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && isDown())
        _longPress->start();
}

void WorkspaceButton::mouseMoveEvent(QMouseEvent *event)
{
    _setHovered(hitButton(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
    // The base class lifts the button when a held pointer slides off the circle, which ends the
    // long press. Sliding back presses it again without restarting the timer, so that release is
    // an ordinary click.
    if (!isDown())
        _longPress->stop();
}

void WorkspaceButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Stopped before the base class emits clicked, so a long press cannot follow a click that has
    // already been handled.
    _longPress->stop();
    QAbstractButton::mouseReleaseEvent(event);
}

void WorkspaceButton::leaveEvent(QEvent *event)
{
    // No more moves arrive once the pointer is outside, so the hover must be cleared here.
    _setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void WorkspaceButton::focusInEvent(QFocusEvent *event)
{
    _keyboardFocus = isKeyboardFocus(event);
    QAbstractButton::focusInEvent(event);
}

void WorkspaceButton::focusOutEvent(QFocusEvent *event)
{
    _keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void WorkspaceButton::_onLongPress()
{
    // The button may have been lifted by other means than the mouse while the timer ran.
    if (!isDown())
        return;
    // The press became a long press: it opens the menu and the release is no click.
    setDown(false);
    showMenu(mapToGlobal(circleRect().center()));
}

void WorkspaceButton::contextMenuEvent(QContextMenuEvent *event)
{
    // Ignoring the event passes a right click beside the circle on to the parent widget.
    if (event->reason() == QContextMenuEvent::Mouse && !hitButton(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    // A menu asked for with the keyboard has no useful pointer position, so it opens at the
    // circle's centre, as after a long press.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                   : mapToGlobal(circleRect().center());
    showMenu(at);
}

void WorkspaceButton::showMenu(const QPoint &globalPosition)
{
    _list->showWorkspaceMenu(_entry, globalPosition);
}

void WorkspaceButton::loadWorkSpaceContent()
{
    // Leaves _active alone: the marker changes through setActive.
    _list->loadWorkSpaceContent(_entry);
}

void WorkspaceButton::renameWorkSpace(const QString &newName)
{
    // Nothing here waits for the result, and _entry, the tooltip and the initials stay as they
    // were.
    runDetached(_list->actions().renameWorkSpace(_entry, newName), QStringLiteral("WorkspaceButton: rename"));
}

void WorkspaceButton::deleteWorkspace()
{
    runDetached(_list->actions().deleteWorkspace(_entry), QStringLiteral("WorkspaceButton: delete"));
}

SideRailIconButton::SideRailIconButton(const QString &iconName, int iconSize, QWidget *parent)
    : QAbstractButton(parent), _iconName(iconName), _iconSize(iconSize)
{
    // Needs _iconSize to be set already. In a constructor this call resolves to this class's own
    // sizeHint, even when an AddWorkspaceButton is being built: 32 + 16 gives 48.
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

bool SideRailIconButton::hitButton(const QPoint &position) const
{
    return insideCircle(rect(), position);
}

void SideRailIconButton::enterEvent(QEnterEvent *event)
{
    // Hover follows the whole square widget here, so enter and leave are enough and no mouse
    // tracking is needed, while clicks still need the circle.
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SideRailIconButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SideRailIconButton::focusInEvent(QFocusEvent *event)
{
    _keyboardFocus = isKeyboardFocus(event);
    QAbstractButton::focusInEvent(event);
}

void SideRailIconButton::focusOutEvent(QFocusEvent *event)
{
    _keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void SideRailIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = customColors().iconColor;
    if (_hovered || isDown() || _keyboardFocus) {
        QColor layer = colour;
        layer.setAlphaF(isDown() ? 0.12f : 0.08f);
        painter.setPen(Qt::NoPen);
        // The rail lies on the window's background.
        painter.setBrush(AppTheme::markFill(isDown() ? AppTheme::Mark::selected : AppTheme::Mark::hover, layer,
                                            palette().color(QPalette::Window), colour));
        painter.drawEllipse(QRectF(rect()));
    }
    if (_keyboardFocus)
        paintFocusRing(painter, rect(), palette());
    // Drawn last, so the icon stays on top of the highlight. A 32 px icon in a 48 px button starts
    // at (48 - 32) / 2 = 8.
    const QPixmap icon = CustomIcons::tinted(_iconName, _iconSize, colour, devicePixelRatioF());
    painter.drawPixmap(QPoint((width() - _iconSize) / 2, (height() - _iconSize) / 2), icon);
}

AddWorkspaceButton::AddWorkspaceButton(SideRailButtonList *list, QWidget *parent)
    : SideRailIconButton(QStringLiteral("rail_add"), kIconSize, parent), _list(list)
{
    setObjectName(QStringLiteral("addWorkspaceButton"));
    setToolTip(QStringLiteral("Add Workspace"));
    setAccessibleName(QStringLiteral("Add Workspace"));
    // The guarded pointer turns null when the list is destroyed, so a late click does nothing.
    // Passing this as context ends the connection with the button.
    QPointer<SideRailButtonList> target = list;
    connect(this, &QAbstractButton::clicked, this, [target] {
        if (target)
            runDetached(target->showAddWorkspaceChoice(), QStringLiteral("AddWorkspaceButton: choice"));
    });
}

void AddWorkspaceButton::addNewWorkspace(const QString &name)
{
    // Unlike the click handler this uses the plain pointer, so the caller must know that the list
    // still exists.
    runDetached(_list->addNewWorkspace(name), QStringLiteral("AddWorkspaceButton: new workspace"));
}
