#pragma once

#include <QWidget>

// The second column of the window: the open workspace's header, search field and folder tree.
// Its width is set by the panel divider, within 200 to 500 logical pixels.
class WorkspacePanel : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePanel(QWidget *parent = nullptr);
    ~WorkspacePanel() override;

    static constexpr double kMinimumWidth = 200;
    static constexpr double kMaximumWidth = 500;
    double panelWidth() const { return _panelWidth; }

    void handleDragStart();
    void handleDragUpdate(double dx);
    void handleDragEnd();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _panelWidth = 250;
};
