/*
 * Draws a clickable emoji picture and, behind it, the wash that answers hover, press and keyboard
 * focus. setEmoji stores the text and asks for a repaint; paintEvent takes the square from
 * pictureRect, lays the wash first and then has EmojiImages draw on top. The enter and leave
 * handlers just flip the hover flag and repaint.
 */
#include "EmojiButton.h"

#include "ui/editors/EmojiData.h"
#include "ui/editors/EmojiImages.h"

#include <QPainter>

#include <cmath>

EmojiButton::EmojiButton(const QString &emoji, qreal size, bool boxed, QWidget *parent)
    : QAbstractButton(parent), _size(size), _boxed(boxed)
{
    setObjectName(QStringLiteral("emojiButton"));
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setEmoji(emoji);
}

void EmojiButton::setEmoji(const QString &emoji)
{
    _emoji = emoji;
    // An emoji outside the table gets an empty tooltip, which Qt does not show.
    setToolTip(EmojiData::getName(emoji).value_or(QString()));
    setAccessibleName(emoji);
    update();
}

QSize EmojiButton::sizeHint() const
{
    // A boxed size of 24 gives 8 + 24 + 4 = 36 by 48; an unboxed 20 gives 20 + 2 * 8 = 36 each
    // way.
    const int side = int(std::ceil(_size));
    if (_boxed)
        return {kBoxLeftSpace + side + 4, kBoxHeight};
    return {side + 2 * kIconPadding, side + 2 * kIconPadding};
}

QRectF EmojiButton::pictureRect() const
{
    if (_boxed) {
        // In a 36 by 48 button this is 28 wide from x = 8, centre (22, 24), so a picture of 24
        // starts at (10, 12).
        const QRectF free(kBoxLeftSpace, 0, width() - kBoxLeftSpace, height());
        return {free.center().x() - _size / 2, free.center().y() - _size / 2, _size, _size};
    }
    return {width() / 2.0 - _size / 2, height() / 2.0 - _size / 2, _size, _size};
}

void EmojiButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF picture = pictureRect();
    if (_hovered || isDown() || hasFocus()) {
        // The same light wash over the picture as the theme's other icon buttons.
        QColor wash = palette().color(QPalette::WindowText);
        wash.setAlphaF(isDown() ? 0.16f : 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        if (_boxed) {
            const QRectF box = picture.adjusted(-5, -5, 5, 5);
            painter.drawRoundedRect(box, 8, 8);
        } else {
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
    EmojiImages::paint(painter, picture, _emoji);
}

void EmojiButton::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void EmojiButton::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
