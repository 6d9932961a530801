#pragma once

#include <QWidget>

class QTimer;

// A spinning ring in the theme's primary colour that says work is under way; it turns only
// while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr);

    static constexpr int kSize = 36;
    static constexpr int kStroke = 4;

    QSize sizeHint() const override { return {kSize, kSize}; }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *_timer;
    int _angle = 0;
};
