#pragma once

#include <QStringList>
#include <QWidget>

// The settings' section titles side by side in equal widths, for a dialog too narrow for the
// side list: the chosen one filled with the theme's containerColor1 and underlined in its
// primary colour. A click or the arrow keys choose a title; a title too long for its cell is
// cut short and shown whole in its tool tip.
class SettingsSectionBar : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionBar(const QStringList &titles, QWidget *parent = nullptr);

    static constexpr int kHeight = 60;
    static constexpr int kUnderline = 3;

    int selectedIndex() const { return _selected; }
    void setSelectedIndex(int index);
    // The cell of a title, in the bar's coordinates.
    QRect cellRect(int index) const;

    QSize sizeHint() const override { return {600, kHeight}; }
    QSize minimumSizeHint() const override { return {int(_titles.size()), kHeight}; }

signals:
    // Fires when the user chooses a title.
    void sectionChosen(int index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int _indexAt(const QPoint &position) const;

    QStringList _titles;
    int _selected = 0;
};
