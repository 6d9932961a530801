/*
 * Turns a left-button drag on a small corner widget into a stream of movements, and holds the
 * widget in its parent's corner by watching the parent's resize events. A press records the start,
 * each move emits the difference, and the release ends the drag.
 */
#include "SettingsResizeGrip.h"

#include "ui/theme/WorkspaceIcons.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
// A fixed grey: the grip reads the same in light and dark themes.
const QColor kGrey(0x9E, 0x9E, 0x9E);
} // namespace

SettingsResizeGrip::SettingsResizeGrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("resizeGrip"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::SizeFDiagCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    // The parent must not be null: it is used here and again at each placement.
    parent->installEventFilter(this);
    _placeInCorner();
    // Made after the card's content, it stands above it.
    raise();
}

bool SettingsResizeGrip::eventFilter(QObject *watched, QEvent *event)
{
    // By the time the resize event arrives the parent already has its new size. The event is only
    // observed and still reaches the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _placeInCorner();
    return QWidget::eventFilter(watched, event);
}

void SettingsResizeGrip::_placeInCorner()
{
    move(parentWidget()->width() - kSize, parentWidget()->height() - kSize);
}

void SettingsResizeGrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int offset = (kSize - kIconSize) / 2;
    painter.drawPixmap(offset, offset,
                       workspaceIcon(QStringLiteral("settings_resize_grip"), kIconSize, kGrey, devicePixelRatioF()));
}

void SettingsResizeGrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _dragging = true;
    _lastPosition = event->globalPosition().toPoint();
}

void SettingsResizeGrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging)
        return;
    // Global positions: the grip itself moves as the dialog changes size.
    const QPoint now = event->globalPosition().toPoint();
    const QPoint movement = now - _lastPosition;
    // Stored before the signal goes out, so a move handled while the dialog resizes is measured
    // from here and nothing is counted twice.
    _lastPosition = now;
    if (!movement.isNull())
        emit dragged(movement);
}

void SettingsResizeGrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _dragging = false;
}
