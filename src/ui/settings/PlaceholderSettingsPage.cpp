/*
 * Stacks a heading and one label per line in a column, with the gaps inserted by hand because the
 * layout's own spacing is zero.
 */
#include "PlaceholderSettingsPage.h"

#include "ui/settings/SettingsStyle.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderSettingsPage::PlaceholderSettingsPage(const QString &heading, const QStringList &lines, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholderSettingsPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    QLabel *title = SettingsStyle::label(heading, SettingsStyle::Style::titleLarge, this);
    title->setObjectName(QStringLiteral("pageHeading"));
    column->addWidget(title);
    column->addSpacing(kHeadingSpace);
    QLabel *label = nullptr;
    for (const QString &line : lines) {
        // The null label marks the first pass: without the test the first line would sit 16 + 8 =
        // 24 px below the heading instead of 16.
        if (label != nullptr)
            column->addSpacing(kLineSpace);
        label = SettingsStyle::label(line, SettingsStyle::Style::bodyMedium, this);
        label->setObjectName(QStringLiteral("pageLine"));
        column->addWidget(label);
    }
}
