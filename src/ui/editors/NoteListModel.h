#pragma once

#include "core/notes/Note.h"

#include <QAbstractListModel>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <array>
#include <vector>

// A quick stand-in for laying out a text: wraps it at spaces using the advance of each
// character alone, without shaping. Exact for most plain text, close for the rest.
class TextHeightEstimator {
public:
    explicit TextHeightEstimator(const QFont &font);
    int height(const QString &text, int width) const;

private:
    qreal _advance(char32_t character) const;

    QFontMetricsF _metrics;
    // A line alone, as the font metrics give it, and a line among others, as a layout gives it.
    int _lineHeight;
    qreal _laidOutLineHeight = 0;
    std::array<qreal, 256> _latin1{};
    mutable QHash<char32_t, qreal> _others;
};

// The notes of the open note stream as a list model, in file order: the single source the
// note stream editor saves from. Each row also keeps the height its text takes when wrapped at
// a given width: estimated cheaply for any row, measured exactly for the rows the list shows,
// so that thousands of cards are laid out without shaping every text.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TextRole = Qt::UserRole + 1, IconRole };

    explicit NoteListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    NoteList notes() const;
    const Note &note(int row) const { return _rows[size_t(row)].note; }
    void setNotes(const NoteList &notes);
    void appendNote(const Note &note);
    // Puts the note at row (clamped to the list), moving the later ones down.
    void insertNote(int row, const Note &note);
    // Replaces the note at row; false (and nothing changes) when the row does not exist or the
    // note is the same.
    bool replaceNote(int row, const Note &note);
    // False when the row does not exist.
    bool removeNote(int row);

    // The font the texts are drawn in; a new font forgets every height.
    void setFont(const QFont &font);
    // The height of the row's text wrapped at width: measured when measureRow() has been
    // called for this width since the text last changed, else estimated.
    int textHeight(int row, int width) const;
    // Measures the row's text exactly at width; true when that changed its height.
    bool measureRow(int row, int width);

    // The height of a text wrapped at width in font, as the card draws it.
    static int measureText(const QString &text, int width, const QFont &font);

private:
    struct Row {
        Note note;
        // The width the height is for; -1 when none is known.
        mutable int heightWidth = -1;
        mutable int height = 0;
        mutable bool exact = false;
    };
    std::vector<Row> _rows;
    QFont _font;
    TextHeightEstimator _estimator{_font};
};
