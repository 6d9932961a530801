#pragma once

#include <QPointF>
#include <QWidget>

// The draggable strip between the board panel and the content panel: 8 px on the window's
// background with a short line in its middle. A horizontal drag on it resizes the workspace
// panel, through the three signals.
class PanelDivider : public QWidget {
    Q_OBJECT
public:
    explicit PanelDivider(QWidget *parent = nullptr);

    bool isDragging() const { return _dragging; }

    static constexpr int kWidth = 8;
    static constexpr int kLineHeight = 24;

signals:
    // Fires when a drag begins: the first horizontal movement with the left button held.
    void dragStarted();
    // Fires for each movement of a drag with its horizontal part in logical pixels since the
    // last report (positive to the right). Movements without a horizontal part are not reported.
    void dragUpdated(double dx);
    // Fires when the drag ends: the button is released, or the strip is hidden mid-drag.
    void dragEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _endDrag();

    bool _pressed = false;
    bool _dragging = false;
    // Screen positions: the strip itself moves while the panel beside it resizes.
    QPointF _lastGlobal;
};
