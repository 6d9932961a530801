/*
 * Tracks at most one message bar, a child of the window, in _bar. show replaces the current bar,
 * builds the new one and starts the timer; the timeout, a click on the bar and its action button
 * all end in _dismiss. An event filter on the window calls _place again at each resize, and the
 * same filter on the bar catches the clicks.
 */
#include "SnackBarHost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

SnackBarHost::SnackBarHost(QWidget *window) : QObject(window), _window(window)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &SnackBarHost::_dismiss);
    window->installEventFilter(this);
}

void SnackBarHost::show(const QString &message, bool isError, int durationMs, const SnackBarAction &action)
{
    _dismiss();
    auto *bar = new QWidget(_window);
    bar->setObjectName(QStringLiteral("snackBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#snackBar { background: %1; border-radius: 4px; }"
                                      "#snackBar QLabel { color: white; font-size: 14px; background: transparent; }"
                                      "#snackBar QPushButton { color: white; font-size: 14px; font-weight: bold;"
                                      " background: transparent; border: none; padding: 4px 8px; }"
                                      "#snackBar QPushButton:hover { background: rgba(255, 255, 255, 40);"
                                      " border-radius: 4px; }")
                           .arg((isError ? errorColor() : successColor()).name()));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 14, 16, 14);
    auto *label = new QLabel(message, bar);
    label->setObjectName(QStringLiteral("snackBarText"));
    label->setWordWrap(true);
    // The label then leaves mouse events to the bar, so a click on the text dismisses it too.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(label, 1);
    if (!action.label.isEmpty()) {
        auto *button = new QPushButton(action.label, bar);
        button->setObjectName(QStringLiteral("snackBarAction"));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        // A copy, since action is a reference that may be gone by the time of the click.
        const std::function<void()> run = action.run;
        connect(button, &QPushButton::clicked, this, [this, run] {
            // The bar goes first: run may show a new message, which a later _dismiss would take
            // away again.
            _dismiss();
            if (run)
                run();
        });
    }
    bar->installEventFilter(this);
    _bar = bar;
    _place();
    bar->show();
    bar->raise();
    _timer.start(durationMs);
}

void SnackBarHost::_place()
{
    if (!_bar)
        return;
    const int margin = 16;
    // A window 1000 wide gives min(968, 640) = 640 at x = 180; one 400 wide gives 368 at x = 16.
    const int width = qMin(_window->width() - 2 * margin, 640);
    const int height = _bar->heightForWidth(width) > 0 ? _bar->heightForWidth(width) : _bar->sizeHint().height();
    _bar->setGeometry((_window->width() - width) / 2, _window->height() - height - margin, width, height);
}

void SnackBarHost::_dismiss()
{
    _timer.stop();
    // deleteLater, because the call can come from the bar's own mouse event or its button's click,
    // which still use the widgets after this returns.
    if (_bar)
        _bar->deleteLater();
    _bar = nullptr;
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::Resize)
        _place();
    else if (watched == _bar && event->type() == QEvent::MouseButtonRelease)
        _dismiss();
    return QObject::eventFilter(watched, event);
}
