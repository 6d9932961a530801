/*
 * Covers a window with a picture of itself and fades that picture out. The constructor takes the
 * picture, so it must run before the new look is applied. The animation then lowers _opacity, each
 * change asks for a repaint, and its end schedules the overlay's deletion.
 */
#include "ThemeFade.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

// The grab happens before show, so the overlay is not part of its own snapshot.
ThemeFade::ThemeFade(QWidget *window) : QWidget(window), _snapshot(window->grab()), _animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("themeFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
    show();

    _animation->setStartValue(1.0);
    _animation->setEndValue(0.0);
    _animation->setDuration(kDurationMs);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _opacity = value.toDouble();
        update();
    });
    connect(_animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    _animation->start();
}

ThemeFade *ThemeFade::of(const QWidget *window)
{
    // Searches direct children only, so a fade deeper inside the window is not taken for the
    // window's own.
    return window ? window->findChild<ThemeFade *>(QStringLiteral("themeFade"), Qt::FindDirectChildrenOnly) : nullptr;
}

bool ThemeFade::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // Children added meanwhile (a snack bar, a dialog) stay beneath the old look until it goes.
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    // The filter only observes: the base class returns false and the window still gets the event.
    return QWidget::eventFilter(watched, event);
}

void ThemeFade::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(_opacity);
    painter.drawPixmap(0, 0, _snapshot);
}
