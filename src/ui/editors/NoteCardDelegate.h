#pragma once

#include "ui/editors/ExactTextField.h"

#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextEdit>

class NoteListModel;
class NoteListView;

// The text field of the note being edited, laid exactly over the card's text: no frame, no
// margin, no scroll bars, the card's fill showing through. Enter inserts a line break.
class NoteTextField : public ExactTextField<QTextEdit> {
    Q_OBJECT
public:
    explicit NoteTextField(QWidget *parent = nullptr);

    // The text exactly as typed, a line break as "\n" (see FieldText).
    QString noteText() const { return exactText(); }
    // Replaces the text without firing noteTextEdited.
    void setNoteText(const QString &text);

signals:
    // Fires on every change the user makes to the text.
    void noteTextEdited(const QString &text);

private:
    bool _settingText = false;
};

// Where the parts of a note card lie inside its row.
struct NoteCardGeometry {
    QRect card;         // the rounded card
    QRect icon;         // the boxed icon at the left (empty without an icon)
    QRect text;         // the note's text
    QRect deleteButton; // the action row: the bin ...
    QRect emojiButton;  // ... and the small emoji button

    static NoteCardGeometry of(const QRect &row, bool hasIcon, int textHeight);
    // The width the text wraps at in a row of the given width.
    static int textWidth(int rowWidth, bool hasIcon);
    // The height of a row whose text is textHeight high.
    static int rowHeight(int textHeight);

    static constexpr int kSideMargin = 8;
    static constexpr int kRowGap = 6;
    static constexpr int kIconColumn = 42; // the boxed emoji button: 8 free, 30 picture, 4
    static constexpr int kIconBoxHeight = 48;
    static constexpr int kIconSize = 30;
    static constexpr int kNoIconGap = 8;
    static constexpr int kActionSize = 36; // a 20 px picture with 8 of padding around
    static constexpr int kActionIconSize = 20;
    static constexpr int kTextPadding = 14;
    static constexpr int kMinCardHeight = 48;
    static constexpr int kRadius = 8;
};

// Paints the cards of the note list (only those in view) and provides the text field of the
// note being edited. Emoji are drawn as pictures, never as font glyphs.
class NoteCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    NoteCardDelegate(NoteListView *view, NoteListModel *model);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Typing is passed on at every keystroke, so there is nothing left to commit.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // Measures the row's text exactly at the width it is drawn at; true when its height changed.
    bool measureRow(int row) const;
    // The geometry of a row as painted now.
    NoteCardGeometry geometry(const QModelIndex &index, const QRect &rowRect) const;
    // The text field open on a note, and that note; null and invalid when none is open.
    NoteTextField *openField() const { return _openField; }
    int openRow() const { return _openField ? _openIndex.row() : -1; }
    // The view closed this field: the note is no longer being edited.
    void forgetField(QWidget *field)
    {
        if (field == _openField.data())
            _openField = nullptr;
    }

signals:
    // Fires when the user changed a note's text in its field.
    void noteTextEdited(int row, const QString &text);

private:
    int _rowWidth() const;
    int _textWidth(int row) const;
    const QPixmap &_deletePicture(qreal devicePixelRatio) const;

    NoteListView *_view;
    NoteListModel *_model;
    mutable QPointer<NoteTextField> _openField;
    mutable QPersistentModelIndex _openIndex;
    mutable QPixmap _deletePixmap;
    mutable QColor _deleteColour;
};
