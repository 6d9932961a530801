/*
 * Builds a static page of text with one button and leaves the reaction to a press to whoever
 * listens to its signal. The constructor creates the widgets as children of a width-limited
 * column, stacks them there, and places the column in the panel with stretches. Only the folder
 * label is kept as a member, because _applyTheme() styles it again after the page is built.
 */
#include "WelcomeScreen.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 440;

QLabel *paragraph(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Plain text keeps Qt from guessing at rich text: a folder path containing something like
    // "<b>" appears as it is written.
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

WelcomeScreen::WelcomeScreen(const QString &dataFolder, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomeScreen"));
    // A column of reading width, a little above the middle of the panel.
    auto *column = new QWidget(this);
    // An upper limit only: in a narrow panel the column shrinks and its paragraphs wrap over more
    // lines.
    column->setMaximumWidth(kColumnWidth);

    auto *title = new QLabel(kTitle, column);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);

    auto *text = paragraph(QStringLiteral("A workspace is a folder on this computer. Each one is a round button on the "
                                          "left: choose it to see its files, and the file you pick opens here.\n\n"
                                          "Press + under the buttons to create a new workspace or to import a folder "
                                          "you already have."),
                           QStringLiteral("welcomeText"), column);

    auto *add = new QPushButton(QStringLiteral("Add Workspace"), column);
    add->setObjectName(QStringLiteral("welcomeAddButton"));
    add->setCursor(Qt::PointingHandCursor);
    // Signal to signal: the screen adds no workspace itself, it only passes the press on.
    connect(add, &QPushButton::clicked, this, &WelcomeScreen::addWorkspaceRequested);

    auto *where = paragraph(QStringLiteral("New workspaces and Nimbrel's settings are kept in this folder; imported "
                                           "folders stay where they are:"),
                            QStringLiteral("welcomeDataText"), column);
    _dataFolder = paragraph(QDir::toNativeSeparators(dataFolder), QStringLiteral("welcomeDataFolder"), column);
    _dataFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    content->addWidget(title);
    content->addWidget(text);
    content->addWidget(add, 0, Qt::AlignLeft);
    // Added to the layout's spacing of 16, this leaves 24 between the button and the next
    // paragraph.
    content->addSpacing(8);
    content->addWidget(where);
    // Negative, so the folder sits closer to the sentence that introduces it than the usual 16.
    content->addSpacing(-8);
    content->addWidget(_dataFolder);

    // Centred by stretches, not by alignment: an aligned column gets its one-line size and cuts
    // the wrapped paragraphs short.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout;
    // The column gets four of six parts of the width until it meets its maximum: of 600 pixels it
    // takes 400, while of 900 its share would be 600 and it stops at 440.
    row->addStretch(1);
    row->addWidget(column, 4);
    row->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    // One part of the spare height goes above and two below: 300 spare pixels split into 100 and
    // 200.
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(2);

    // Has to follow the creation of _dataFolder, which _applyTheme() uses without a check.
    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
}

// Reads the palette and the custom colours afresh on each call, and the new style sheet replaces
// the previous one whole.
void WelcomeScreen::_applyTheme()
{
    // The folder reads as a value of its own: on the window's background, in the secondary text
    // colour.
    _dataFolder->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 6px;"
                                              " padding: 8px 10px; }")
                                   .arg(StyleSheets::css(QGuiApplication::palette().color(QPalette::Window)),
                                        StyleSheets::css(customColors().textSecondary)));
}
