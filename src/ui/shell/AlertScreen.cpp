/*
 * Builds a centred card from plain-text labels and a row of buttons that subclasses fill through
 * addButton, styled by a sheet of its own. The first paint queues the one firstFrameDrawn signal,
 * and showFolder turns a possibly missing path into one the desktop can open.
 */
#include "AlertScreen.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

AlertScreen::AlertScreen(const QString &title, const QString &text, const QString &detail, QWidget *parent)
    : QWidget(parent), _card(new QWidget(this)), _buttons(new QHBoxLayout)
{
    setWindowTitle(QStringLiteral("Nimbrel"));
    setStyleSheet(QStringLiteral(
        "AlertScreen { background: #fafafa; }"
        "#alertCard { background: white; border-radius: 28px; }"
        "#alertCard QLabel { color: #1d1b20; background: transparent; }"
        "#alertTitle { font-size: 24px; }"
        "#alertText { font-size: 14px; color: #49454f; }"
        "#alertDetail { font-size: 12px; color: #49454f; }"
        "#alertCard QPushButton { border: none; background: transparent; color: #6750a4; font-size: 14px;"
        " font-weight: 500; padding: 10px 12px; border-radius: 20px; }"
        "#alertCard QPushButton:hover { background: #ede7f6; }"));
    // A QWidget subclass paints its style sheet background only with this attribute; without it
    // the AlertScreen rule above has no effect.
    setAttribute(Qt::WA_StyledBackground);

    QWidget *card = _card;
    card->setObjectName(QStringLiteral("alertCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(detail.isEmpty() ? 400 : 520);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    const auto addLabel = [card, column](const QString &content, const QString &name) {
        auto *label = new QLabel(content, card);
        label->setObjectName(name);
        label->setWordWrap(true);
        // Error texts may contain "<" or "&": as plain text they appear as written, not read as
        // markup.
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
        return label;
    };
    addLabel(title, QStringLiteral("alertTitle"));
    addLabel(text, QStringLiteral("alertText"));
    if (!detail.isEmpty())
        addLabel(detail, QStringLiteral("alertDetail"))->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The stretch comes first, so buttons added later sit at the right edge in the order of their
    // addButton calls.
    _buttons->addStretch();
    column->addLayout(_buttons);

    auto *page = new QVBoxLayout(this);
    page->addWidget(card, 0, Qt::AlignCenter);
}

void AlertScreen::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!_firstFrameDrawn) {
        _firstFrameDrawn = true;
        // A zero timer fires once control is back in the event loop, so listeners run after this
        // paint, not inside it.
        QTimer::singleShot(0, this, &AlertScreen::firstFrameDrawn);
    }
}

QPushButton *AlertScreen::addButton(const QString &label, const QString &objectName)
{
    auto *button = new QPushButton(label, _card);
    button->setObjectName(objectName);
    _buttons->addWidget(button);
    return button;
}

// Climbs one parent at a time: when only /home/u exists, /home/u/a/b leads to /home/u. A file's
// path leads to the folder holding it, and an empty one to the home folder. The climb stops where
// a path is its own parent, as the root is.
void AlertScreen::showFolder(const QString &folder)
{
    QString path = folder;
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path.isEmpty() ? QDir::homePath() : path));
}
