#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

// The blend of a theme change: a snapshot of a window as it looked under the old theme, laid
// over the window and faded out over kDurationMs while the window beneath already shows the
// new theme, so that every pixel goes from its old colour to its new one in a straight line. It
// lets the pointer and the keyboard through, follows the window's size, and deletes itself
// when the blend is over.
//
// Object name: "themeFade".
class ThemeFade : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;

    // Covers window with a snapshot of it taken now; the blend starts at once.
    explicit ThemeFade(QWidget *window);

    // The running fade of window; null when there is none.
    static ThemeFade *of(const QWidget *window);
    // The opacity the old look is drawn at, 1 at the start to 0 at the end.
    double opacity() const { return _opacity; }
    // Its clock, which a test may pause and set.
    QVariantAnimation *animation() const { return _animation; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap _snapshot;
    QVariantAnimation *_animation;
    double _opacity = 1;
};
