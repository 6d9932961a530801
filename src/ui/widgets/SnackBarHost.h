#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;

// A button at the end of a snack bar, such as "Undo". Pressing it runs the action once and
// dismisses the bar; a bar that goes without it being pressed runs nothing.
struct SnackBarAction {
    QString label;
    std::function<void()> run;
};

// Shows short messages in a bar floating at the bottom of its parent: green for success, red for
// errors, for 5 seconds unless said otherwise, optionally with an action button. A newer message
// replaces the one on screen; a click on the bar (outside its button) dismisses it.
//
// Children of the window by object name: "snackBar", "snackBarText", "snackBarAction".
class SnackBarHost : public QObject {
    Q_OBJECT
public:
    explicit SnackBarHost(QWidget *window);

    static constexpr int kDefaultDurationMs = 5000;
    void show(const QString &message, bool isError, int durationMs = kDefaultDurationMs,
              const SnackBarAction &action = {});
    // The bar on screen, or null when none is shown.
    QWidget *currentBar() const { return _bar; }

    static QColor successColor() { return QColor(0x4C, 0xAF, 0x50); }
    static QColor errorColor() { return QColor(0xF4, 0x43, 0x36); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();
    void _dismiss();

    QWidget *_window;
    QPointer<QWidget> _bar;
    QTimer _timer;
};
