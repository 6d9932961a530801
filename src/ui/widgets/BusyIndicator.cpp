/*
 * Draws a three-quarter ring that a timer turns; the show and hide events start and stop the
 * timer, so a hidden indicator asks for no repaints.
 */
#include "BusyIndicator.h"

#include <QPainter>
#include <QTimer>

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("busyIndicator"));
    setFixedSize(kSize, kSize);
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        // Six degrees every 16 ms make a full turn in 60 ticks, about one second.
        _angle = (_angle + 6) % 360;
        update();
    });
}

bool BusyIndicator::isSpinning() const
{
    return _timer->isActive();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), kStroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Half the stroke plus one pixel, 3 in all, keeps the outer edge of the ring inside the
    // widget.
    const qreal inset = kStroke / 2.0 + 1;
    // Angles are in sixteenths of a degree and run anticlockwise, so the negated start turns the
    // ring clockwise.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -_angle * 16, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _timer->start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _timer->stop();
}
