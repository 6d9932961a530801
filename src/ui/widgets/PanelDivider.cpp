/*
 * Turns left-button mouse events into one dragStarted, a run of dragUpdated and one dragEnded,
 * leaving the resizing to whoever listens. A press only arms the strip; the first horizontal
 * movement starts the drag, and _endDrag closes it after a release or a hide. Other buttons are
 * ignored so that the event can go on to the parent.
 */
#include "PanelDivider.h"

#include "ui/theme/CustomColors.h"

#include <QMouseEvent>
#include <QPainter>

PanelDivider::PanelDivider(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("panelDivider"));
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SplitHCursor);
}

void PanelDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QColor line = customColors().iconColor;
    line.setAlphaF(line.alphaF() * 0.5f);
    // The width of 8 gives x = 3; a height of 100 gives y = 38, so the line covers rows 38 to 61.
    const int x = (width() - 1) / 2;
    const int y = (height() - kLineHeight) / 2;
    painter.fillRect(QRect(x, y, 1, kLineHeight), line);
}

void PanelDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _pressed = true;
    _lastGlobal = event->globalPosition();
    event->accept();
}

void PanelDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!_pressed || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    const QPointF now = event->globalPosition();
    const double dx = now.x() - _lastGlobal.x();
    _lastGlobal = now;
    event->accept();
    if (dx == 0.0)
        return;
    if (!_dragging) {
        _dragging = true;
        emit dragStarted();
    }
    emit dragUpdated(dx);
}

void PanelDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_pressed) {
        event->ignore();
        return;
    }
    event->accept();
    _endDrag();
}

void PanelDivider::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _endDrag();
}

void PanelDivider::_endDrag()
{
    _pressed = false;
    // A press without horizontal movement ends here with no signal, so dragEnded comes only after
    // a dragStarted.
    if (!_dragging)
        return;
    _dragging = false;
    emit dragEnded();
}
