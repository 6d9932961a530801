#pragma once

#include "notes/Note.h"

#include <QAbstractListModel>
#include <QFont>
#include <vector>

// The notes of the open note stream as a list model, in file order: the single source the
// note stream editor saves from. Each row also keeps the height its text takes when wrapped at
// a given width, so that the list lays out thousands of cards without measuring them again.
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
    // Replaces the note at row; false (and nothing changes) when the row does not exist or the
    // note is the same.
    bool replaceNote(int row, const Note &note);
    // False when the row does not exist.
    bool removeNote(int row);

    // The height of the row's text wrapped at width in font, measured once per text and width.
    int textHeight(int row, int width, const QFont &font) const;
    // Forgets every measured height (the font changed).
    void forgetHeights();

    // The height of a text wrapped at width in font, as the card draws it.
    static int measureText(const QString &text, int width, const QFont &font);

private:
    struct Row {
        Note note;
        mutable int measuredWidth = -1;
        mutable int measuredHeight = 0;
    };
    std::vector<Row> _rows;
};
