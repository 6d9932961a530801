#pragma once

#include <QWidget>

class QRadioButton;

// One line of the theme list: its radio button and name, then "Edit" and "Delete" (no "Delete"
// for a built-in theme), or "Save" and "Cancel" while its theme is edited. Rounded corners,
// filled with the applied primary colour when its theme is the selected one. A click anywhere
// on it, its name included, chooses it as its radio button does; its own buttons keep their
// clicks. What the user asks for leaves as signals; the page does it.
//
// Object name "themeRow" (property "themeName"); children "themeRadio", "themeNameLabel",
// "editThemeButton", "deleteThemeButton", "saveThemeButton", "cancelEditButton".
class ThemeListRow : public QWidget {
    Q_OBJECT
public:
    enum class Actions { editOrDelete, editOnly, saveOrCancel };

    ThemeListRow(const QString &name, bool selected, Actions actions, QWidget *parent);

    QRadioButton *radio() const { return _radio; }

signals:
    void chosen();
    void editRequested();
    void deleteRequested();
    void saveRequested();
    void cancelRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool _selected;
    QRadioButton *_radio;
};
