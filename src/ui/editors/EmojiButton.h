#pragma once

#include <QAbstractButton>

// A button that shows one emoji as a picture (EmojiImages), never as a font glyph; a click
// emits clicked(). Two forms:
//  - boxed: a box 48 high with 8 of free space left of the picture, which is centred in the
//    rest; the note stream editor's icon at the left of a note or of the new-note field.
//  - unboxed: a round icon button, the picture plus 8 of padding on each side; the small
//    emoji button of a note's action row.
// The empty emoji draws nothing (the button stays clickable).
class EmojiButton : public QAbstractButton {
    Q_OBJECT
public:
    EmojiButton(const QString &emoji, qreal size, bool boxed, QWidget *parent = nullptr);

    QString emoji() const { return _emoji; }
    void setEmoji(const QString &emoji);
    qreal emojiSize() const { return _size; }
    bool isBoxed() const { return _boxed; }

    // Where the picture is drawn, in the button's coordinates.
    QRectF pictureRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kBoxHeight = 48;
    static constexpr int kBoxLeftSpace = 8;
    static constexpr int kIconPadding = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString _emoji;
    qreal _size;
    bool _boxed;
    bool _hovered = false;
};
