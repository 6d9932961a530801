/*
 * Draws each note as a rounded card and lays a borderless text field over the one being edited.
 * The row width gives a text width, the model gives the text's height at that width, and
 * NoteCardGeometry turns both into the rectangles that painting and field placement share.
 * createEditor() records the open field and its index, and paint() reads them back through
 * openRow() to leave that card's text to the field. A keystroke goes out through noteTextEdited,
 * after which the row's size is compared and a change is announced.
 */
#include "NoteCardDelegate.h"

#include "EmojiImages.h"
#include "NoteListModel.h"
#include "NoteListView.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/CustomIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>

namespace {
const QString kActionEmoji = QString::fromUcs4(U"\U0001F60A");
} // namespace

NoteTextField::NoteTextField(QWidget *parent) : ExactTextField(parent)
{
    setObjectName(QStringLiteral("noteTextField"));
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    // A scroll bar would take width from the text and wrap it differently from the painted card.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // The same wrap mode as in paint() and NoteListModel::measureText(); with another one the
    // lines would break elsewhere than the row's height allows for.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit#noteTextField { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
    // textChanged fires for typing and for setNoteText() alike; the flag lets just the former out
    // as noteTextEdited.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!_settingText)
            emit noteTextEdited(noteText());
    });
}

void NoteTextField::setNoteText(const QString &text)
{
    // Equal text leaves the field untouched. This matters while typing: a model change sends the
    // same text back through setEditorData().
    if (noteText() == text)
        return;
    // Raised just around the call, since textChanged is emitted while the text is being replaced.
    _settingText = true;
    setExactText(text);
    _settingText = false;
}

// Splits the row gap evenly above and below the card. In a row 400 wide starting at 0, the card
// runs from 8 to 392, the bin starts at 316 and the emoji button at 352, which leaves 4 free at
// the right edge.
NoteCardGeometry NoteCardGeometry::of(const QRect &row, bool hasIcon, int textHeight)
{
    NoteCardGeometry g;
    g.card = QRect(row.left() + kSideMargin, row.top() + kRowGap / 2, row.width() - 2 * kSideMargin,
                   row.height() - kRowGap);
    const int textLeft = g.card.left() + (hasIcon ? kIconColumn : kNoIconGap);
    if (hasIcon)
        g.icon = QRect(g.card.left(), g.card.top(), kIconColumn, kIconBoxHeight);
    g.text = QRect(textLeft, g.card.top() + kTextPadding, textWidth(row.width(), hasIcon), textHeight);
    // QRect::right() is the last column inside the rectangle, hence the + 1.
    const int actionsLeft = g.card.right() + 1 - 2 * kActionSize - 4;
    // Centred in the minimum card height, not the actual one, so the buttons stay at the top of a
    // tall card.
    const int actionsTop = g.card.top() + (kMinCardHeight - kActionSize) / 2;
    g.deleteButton = QRect(actionsLeft, actionsTop, kActionSize, kActionSize);
    g.emojiButton = QRect(actionsLeft + kActionSize, actionsTop, kActionSize, kActionSize);
    return g;
}

int NoteCardGeometry::textWidth(int rowWidth, bool hasIcon)
{
    const int card = rowWidth - 2 * kSideMargin;
    // Keeps 8 between text and buttons: a row of 400 with an icon gives 384 - 42 - 72 - 4 - 8 =
    // 258, so text from 50 ends at 308, before the bin at 316. The floor of 20 keeps a very narrow
    // row wrappable.
    return qMax(20, card - (hasIcon ? kIconColumn : kNoIconGap) - 2 * kActionSize - 4 - 8);
}

int NoteCardGeometry::rowHeight(int textHeight)
{
    // A text 17 high needs 45 and is raised to 48, giving a row of 54; a text 40 high gives 68 + 6
    // = 74.
    return qMax(kMinCardHeight, textHeight + 2 * kTextPadding) + kRowGap;
}

NoteCardDelegate::NoteCardDelegate(NoteListView *view, NoteListModel *model)
    : QStyledItemDelegate(view), _view(view), _model(model)
{
}

int NoteCardDelegate::_rowWidth() const
{
    // The width with the scroll bar shown, whether it is or not: the bar appearing once the
    // rows are measured would otherwise measure every row again at the narrower width.
    int width = _view->viewport()->width();
    if (!_view->verticalScrollBar()->isVisible())
        width -= _view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, _view->verticalScrollBar());
    return qMax(1, width);
}

int NoteCardDelegate::_textWidth(int row) const
{
    return NoteCardGeometry::textWidth(_rowWidth(), !_model->note(row).icon().isEmpty());
}

NoteCardGeometry NoteCardDelegate::geometry(const QModelIndex &index, const QRect &rowRect) const
{
    const bool hasIcon = !_model->note(index.row()).icon().isEmpty();
    const int textHeight = _model->textHeight(index.row(), _textWidth(index.row()));
    // Takes position and height from rowRect but the width from _rowWidth(), so the rectangles
    // match the width the text height was computed for.
    return NoteCardGeometry::of(QRect(rowRect.left(), rowRect.top(), _rowWidth(), rowRect.height()), hasIcon,
                                textHeight);
}

QSize NoteCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int textHeight = _model->textHeight(index.row(), _textWidth(index.row()));
    return {_rowWidth(), NoteCardGeometry::rowHeight(textHeight)};
}

// Uses the same width as sizeHint() and geometry(), so the exact height is stored under the width
// they ask for; at any other width textHeight() would replace it with an estimate.
bool NoteCardDelegate::measureRow(int row) const
{
    return _model->measureRow(row, _textWidth(row));
}

// Keeps one rendered picture and renders it again when the theme's icon colour or the screen's
// pixel ratio differs. The returned reference is to that cached member, so a later call can change
// what it shows.
const QPixmap &NoteCardDelegate::_deletePicture(qreal devicePixelRatio) const
{
    const QColor colour = customColors().iconColor;
    if (_deletePixmap.isNull() || colour != _deleteColour || _deletePixmap.devicePixelRatio() != devicePixelRatio) {
        _deletePixmap = CustomIcons::renderTinted(QStringLiteral(":/assets/icons/editor_delete.svg"),
                                                  NoteCardGeometry::kActionIconSize, colour, devicePixelRatio);
        _deleteColour = colour;
    }
    return _deletePixmap;
}

void NoteCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Note &note = _model->note(index.row());
    const NoteCardGeometry g = geometry(index, option.rect);
    const bool editing = openRow() == index.row();
    const bool hovered = _view->hoverRow() == index.row();
    const CustomColors colours = customColors();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = colours.containerColor2;
    // Moves the fill away from the background: lighter on a dark theme, darker on a light one.
    if (hovered || editing)
        fill = colours.containerColor.lightness() < 128 ? fill.lighter(115) : fill.darker(104);
    painter->setPen(editing ? QPen(option.palette.color(QPalette::Highlight), 1) : Qt::NoPen);
    painter->setBrush(fill);
    // The half-pixel inset puts the 1-wide outline on pixel centres, inside the card's edge.
    painter->drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), NoteCardGeometry::kRadius,
                             NoteCardGeometry::kRadius);

    if (!note.icon().isEmpty()) {
        const qreal side = NoteCardGeometry::kIconSize;
        const QRectF picture(g.icon.left() + NoteCardGeometry::kNoIconGap,
                             g.icon.top() + (g.icon.height() - side) / 2, side, side);
        EmojiImages::paint(*painter, picture, note.icon());
    }

    // The open field draws the text of the note being edited.
    if (!editing && !note.text().isEmpty()) {
        QString text = note.text();
        // QTextLayout breaks lines at LineSeparator, not at "\n". The replacement is made on a
        // copy, so the note keeps its own breaks.
        text.replace(u'\n', QChar::LineSeparator);
        QTextLayout layout(text, _view->font());
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(textOption);
        layout.beginLayout();
        qreal y = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(g.text.width());
            line.setPosition(QPointF(0, y));
            y += line.height();
            // Lines below the card's bottom edge are not drawn.
            if (y > g.card.height() + option.rect.height())
                break;
        }
        layout.endLayout();
        painter->setPen(option.palette.color(QPalette::Text));
        // The loop above may lay out lines past the card: with a card of 48 in a row of 54 it
        // stops once y passes 102. The clip cuts those off.
        painter->setClipRect(g.card);
        layout.draw(painter, g.text.topLeft());
        painter->setClipping(false);
    }

    if (hovered || editing) {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap &bin = _deletePicture(dpr);
        const QRectF binRect(QPointF(g.deleteButton.center()) - QPointF(10, 10), QSizeF(20, 20));
        // The source rectangle counts the pixmap's own pixels, so a picture rendered for a dense
        // screen is scaled into 20 logical units.
        painter->drawPixmap(binRect, bin, QRectF(bin.rect()));
        const QRectF emojiRect(QPointF(g.emojiButton.center()) - QPointF(10, 10), QSizeF(20, 20));
        EmojiImages::paint(*painter, emojiRect, kActionEmoji);
    }
    painter->restore();
}

QWidget *NoteCardDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *field = new NoteTextField(parent);
    field->setFont(_view->font());
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    _openField = field;
    // A persistent index follows its note when rows are inserted or removed above it, so openRow()
    // stays right.
    _openIndex = QPersistentModelIndex(index);
    const QPersistentModelIndex persistent(index);
    // Editors are made in a const function, but the signals are the delegate's own.
    auto *self = const_cast<NoteCardDelegate *>(this);
    connect(field, &NoteTextField::noteTextEdited, self, [self, persistent](const QString &text) {
        if (!persistent.isValid())
            return;
        const int row = persistent.row();
        // Taken before the signal, because a receiver may store the new text in the model at once
        // and so change the row's height.
        const QSize before = self->sizeHint({}, persistent);
        emit self->noteTextEdited(row, text);
        // A receiver may also have removed the row, so the index is checked again before use.
        if (persistent.isValid() && self->sizeHint({}, persistent) != before)
            emit self->sizeHintChanged(persistent);
    });
    // Once the field is gone its QPointer is null and openRow() gives -1; the repaint then draws
    // the card's text again.
    connect(field, &QObject::destroyed, _view->viewport(), qOverload<>(&QWidget::update));
    _view->viewport()->update();
    return field;
}

void NoteCardDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *field = qobject_cast<NoteTextField *>(editor))
        field->setNoteText(_model->note(index.row()).text());
}

void NoteCardDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    // Room below the text for the line being typed before the card grows.
    const NoteCardGeometry g = geometry(index, option.rect);
    // Adds 7 of the 14 below the text, so the field stays inside the card.
    editor->setGeometry(g.text.adjusted(0, 0, 0, NoteCardGeometry::kTextPadding / 2));
}
