#pragma once

#include "core/theme/ThemeModel.h"

#include <QList>
#include <QWidget>

// The editor box under the edited theme's line: one ThemeColorRow per colour of the theme, under
// the headings "Custom Colors" and "Base Theme Colors", then the section given to it (the
// background picture). Drawn in containerColor1 at half opacity with a 3 px line in the primary
// colour along its left edge, both of the applied theme (the working copy while it is edited).
//
// Object name "themeEditor"; each colour's row is named after its key followed by "Row"
// ("containerColorRow").
class ThemeColorEditor : public QWidget {
    Q_OBJECT
public:
    // A colour row: its label and its ThemeModel colour key.
    struct ColorField {
        QString label;
        QString key;
    };
    static const QList<ColorField> &customColorFields();
    static const QList<ColorField> &baseColorFields();

    ThemeColorEditor(const ThemeModel &theme, QWidget *below, QWidget *parent);

signals:
    // The user chose a colour for the key, by text or picker.
    void colorChosen(const QString &key, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
};
