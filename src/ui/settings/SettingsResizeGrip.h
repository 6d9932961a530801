#pragma once

#include <QWidget>

// The grip in the bottom-right corner of a resizable dialog card: a grey handle in a 24 px
// transparent square with the diagonal resize pointer. Made after the card's content, it keeps
// itself above it in the card's corner and reports each pointer movement of a drag; the dialog
// decides the new size.
class SettingsResizeGrip : public QWidget {
    Q_OBJECT
public:
    explicit SettingsResizeGrip(QWidget *parent);

    static constexpr int kSize = 24;
    static constexpr int kIconSize = 18;

signals:
    // Fires for each pointer movement while the grip is dragged, with the movement.
    void dragged(const QPoint &movement);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _placeInCorner();

    bool _dragging = false;
    QPoint _lastPosition;
};
