/*
 * Builds one selectable line of the theme list and turns clicks into signals. A click on the row
 * is passed to the radio button, whose clicked signal leads to chosen, so both ways of choosing
 * share one path. Selection and button set are fixed at construction: a change of either needs a
 * new row. The icon buttons come without pictures and need tintIcons to be run on them or a
 * parent.
 */
#include "ThemeListRow.h"

#include "ui/settings/ThemePageLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QToolButton>

using namespace ThemePageLook;

ThemeListRow::ThemeListRow(const QString &name, bool selected, Actions actions, QWidget *parent)
    : QWidget(parent), _selected(selected), _radio(new QRadioButton(this))
{
    setObjectName(QStringLiteral("themeRow"));
    setProperty("themeName", name);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(40);

    _radio->setObjectName(QStringLiteral("themeRadio"));
    _radio->setAccessibleName(name);
    _radio->setChecked(selected);
    // clicked fires for a user's click and for click(), but not for setChecked, so building a
    // selected row does not choose its theme.
    connect(_radio, &QRadioButton::clicked, this, &ThemeListRow::chosen);

    auto *label = new QLabel(name, this);
    label->setObjectName(QStringLiteral("themeNameLabel"));
    // Plain text keeps a name such as "<b>x</b>" from being shown as formatted text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(sizedFont(label->font(), 14, selected ? QFont::Bold : QFont::Normal));
    // On the primary fill, text and icons take the colour made to stand on it.
    if (selected)
        label->setForegroundRole(QPalette::HighlightedText);
    // Applies to "Edit" and "Delete"; "Save" and "Cancel" keep their own colours on a selected row
    // too.
    const QString iconRole = selected ? QStringLiteral("onPrimary") : QStringLiteral("icon");

    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(8, 0, 4, 0);
    line->setSpacing(8);
    line->addWidget(_radio);
    line->addWidget(label, 1);

    if (actions == Actions::saveOrCancel) {
        auto *save = iconButton(QStringLiteral("settings_check"), QStringLiteral("success"), QStringLiteral("Save"),
                                QStringLiteral("saveThemeButton"), this);
        auto *cancel = iconButton(QStringLiteral("settings_close"), QStringLiteral("error"), QStringLiteral("Cancel"),
                                  QStringLiteral("cancelEditButton"), this);
        connect(save, &QToolButton::clicked, this, &ThemeListRow::saveRequested);
        connect(cancel, &QToolButton::clicked, this, &ThemeListRow::cancelRequested);
        line->addWidget(save);
        line->addWidget(cancel);
        // A row being edited offers neither "Edit" nor "Delete".
        return;
    }
    auto *edit = iconButton(QStringLiteral("editor_mode_edit"), iconRole, QStringLiteral("Edit"),
                            QStringLiteral("editThemeButton"), this);
    connect(edit, &QToolButton::clicked, this, &ThemeListRow::editRequested);
    line->addWidget(edit);
    if (actions == Actions::editOrDelete) {
        auto *remove = iconButton(QStringLiteral("editor_delete"), iconRole, QStringLiteral("Delete"),
                                  QStringLiteral("deleteThemeButton"), this);
        connect(remove, &QToolButton::clicked, this, &ThemeListRow::deleteRequested);
        line->addWidget(remove);
    }
}

// Accepting the left press makes this row the receiver of the matching release. Other buttons are
// ignored and go on to the parent.
void ThemeListRow::mousePressEvent(QMouseEvent *event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ThemeListRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must still be inside the row, so moving off it before letting go cancels the
    // click, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        _radio->click();
}

void ThemeListRow::paintEvent(QPaintEvent *)
{
    // An unselected row paints nothing and lets its background show through.
    if (!_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, palette().color(QPalette::Highlight));
}
