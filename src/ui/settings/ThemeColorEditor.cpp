/*
 * Lays out the colour rows of one theme in two groups, each closed by a divider, with the given
 * widget beneath them. The two field lists decide which colours can be edited and in which order.
 * Each row starts with the colour the theme has at construction, and its choices leave through
 * colorChosen with the key added. The theme itself is not changed here, so the receiver has to
 * store the new colour.
 */
#include "ThemeColorEditor.h"

#include "ui/settings/ThemeColorRow.h"
#include "ui/settings/ThemePageLook.h"
#include "ui/theme/CustomColors.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace ThemePageLook;

// The key serves three purposes: reading the colour from the theme, naming the row, and telling
// the receiver of colorChosen what to change.
const QList<ThemeColorEditor::ColorField> &ThemeColorEditor::customColorFields()
{
    static const QList<ColorField> fields{
        {QStringLiteral("Container Color"), QStringLiteral("containerColor")},
        {QStringLiteral("Container Color 1"), QStringLiteral("containerColor1")},
        {QStringLiteral("Container Color 2"), QStringLiteral("containerColor2")},
        {QStringLiteral("Button Background"), QStringLiteral("buttonBackgroundColor")},
        {QStringLiteral("Icon Color"), QStringLiteral("iconColor")},
        {QStringLiteral("Primary Text"), QStringLiteral("textPrimary")},
        {QStringLiteral("Secondary Text"), QStringLiteral("textSecondary")},
    };
    return fields;
}

const QList<ThemeColorEditor::ColorField> &ThemeColorEditor::baseColorFields()
{
    static const QList<ColorField> fields{
        {QStringLiteral("Highlighted Text Color"), QStringLiteral("primary")},
        {QStringLiteral("Highlighted Details Color"), QStringLiteral("surface")},
        {QStringLiteral("Background"), QStringLiteral("background")},
    };
    return fields;
}

ThemeColorEditor::ThemeColorEditor(const ThemeModel &theme, QWidget *below, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("themeEditor"));
    auto *column = new QVBoxLayout(this);
    // The left line takes 3 of the 8 pixels of space inside.
    column->setContentsMargins(8 + 3, 8, 8, 8);
    column->setSpacing(0);

    // Captures theme by reference, which holds because it runs only inside the constructor; the
    // connections made in it must not use theme.
    const auto addRows = [this, &theme, column](const QString &heading, const QList<ColorField> &fields) {
        auto *title = new QLabel(heading, this);
        title->setFont(sizedFont(title->font(), 14, QFont::Bold));
        column->addWidget(title);
        for (const ColorField &field : fields) {
            auto *row = new ThemeColorRow(field.label, theme.color(field.key), this);
            row->setObjectName(field.key + QStringLiteral("Row"));
            // The key is copied into the handler, since the loop's field reference is gone by the
            // time a colour is chosen.
            connect(row, &ThemeColorRow::colorChosen, this,
                    [this, key = field.key](const QColor &color) { emit colorChosen(key, color); });
            column->addWidget(row);
        }
        column->addSpacing(4);
        column->addWidget(divider(this));
        column->addSpacing(4);
    };
    addRows(QStringLiteral("Custom Colors"), customColorFields());
    addRows(QStringLiteral("Base Theme Colors"), baseColorFields());
    // Adding the widget to the layout makes the editor its parent, so it is deleted along with the
    // editor.
    column->addWidget(below);
}

void ThemeColorEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor fill = customColors().containerColor1;
    // Halves the colour's own opacity instead of replacing it: an alpha of 0.8 is painted at 0.4.
    fill.setAlphaF(fill.alphaF() * 0.5f);
    painter.fillRect(rect(), fill);
    // Painted after the fill so that it stays on top; its 3 px width must match the extra left
    // margin set in the constructor.
    painter.fillRect(QRect(0, 0, 3, height()), palette().color(QPalette::Highlight));
}
