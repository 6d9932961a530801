/*
 * Holds the notes in a vector, each with a cached text height and the width that height is for.
 * textHeight() answers from the cache or fills it with an estimate from character advances, and
 * measureRow() replaces the estimate with the result of a real layout. Changing a note builds a
 * new row, which forgets its height, and setFont() forgets them all. Changes to the rows are
 * bracketed by Qt's begin and end calls, so views and persistent indexes keep up.
 */
#include "NoteListModel.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

TextHeightEstimator::TextHeightEstimator(const QFont &font)
    : _metrics(font), _lineHeight(QFontMetrics(font).height())
{
    QTextLayout sample(QStringLiteral("x"), font);
    sample.beginLayout();
    QTextLine line = sample.createLine();
    // The line has no usable height until it is given a width; 1000 is ample for one letter.
    line.setLineWidth(1000);
    _laidOutLineHeight = line.height();
    sample.endLayout();
    // Filled up front so that the commonest characters cost an array read; others are looked up
    // once and kept in _others.
    for (size_t code = 0; code < _latin1.size(); ++code)
        _latin1[code] = _metrics.horizontalAdvance(QChar(char16_t(code)));
}

qreal TextHeightEstimator::_advance(char32_t character) const
{
    if (character < _latin1.size())
        return _latin1[character];
    auto known = _others.constFind(character);
    if (known != _others.constEnd())
        return *known;
    return *_others.insert(character, _metrics.horizontalAdvance(QString::fromUcs4(&character, 1)));
}

// Adds up one word at a time and counts lines, joining the result to the line heights at the end.
// Empty text counts as one line.
int TextHeightEstimator::height(const QString &text, int width) const
{
    // Greedy wrapping as the layout does it: a line takes words while they fit; a word wider
    // than the line is broken anywhere. Blanks at the end of a line take no room.
    const qreal limit = qMax(1, width);
    int lines = 1;
    qreal line = 0;      // the width of the line up to its last word
    qreal word = 0;      // the word being read
    qreal blanks = 0;    // the blanks between the line and that word
    const auto endWord = [&] {
        if (word == 0) {
            blanks = 0;
            return;
        }
        // With a limit of 100, a line at 60, blanks of 4 and a word of 50 make 114, so the word
        // starts a new line and the blanks are dropped.
        if (line > 0 && line + blanks + word > limit) {
            ++lines;
            line = 0;
            blanks = 0;
        }
        line += blanks + word;
        // A word wider than a line fills whole lines and carries its rest over.
        while (line > limit) {
            ++lines;
            // A word of 250 at a limit of 100 adds two lines and leaves 50. The limit is at least
            // 1, so the loop ends.
            line -= limit;
        }
        word = 0;
        blanks = 0;
    };
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        char32_t character = it->unicode();
        // A surrogate pair is one character with one advance; the extra step skips its second
        // half.
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) {
            character = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        if (character == u'\n') {
            endWord();
            // Counted even at the end of the text, so "a\n" takes two lines.
            ++lines;
            line = 0;
        } else if (character == u' ') {
            if (word > 0)
                endWord();
            blanks += _advance(character);
        } else {
            word += _advance(character);
        }
    }
    endWord();
    // A single line uses the metrics height, as measureText() does in its shortcut. Otherwise,
    // three lines of 17.4 make 52.2, rounded up to 53.
    return lines == 1 ? _lineHeight : qMax(_lineHeight, int(std::ceil(lines * _laidOutLineHeight)));
}

NoteListModel::NoteListModel(QObject *parent) : QAbstractListModel(parent) {}

int NoteListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant NoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_rows.size()))
        return {};
    const Note &note = _rows[size_t(index.row())].note;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case TextRole:
        return note.text();
    case IconRole:
        return note.icon();
    default:
        return {};
    }
}

Qt::ItemFlags NoteListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be edited but are not selectable.
    return Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QHash<int, QByteArray> NoteListModel::roleNames() const
{
    return {{TextRole, "text"}, {IconRole, "icon"}};
}

NoteList NoteListModel::notes() const
{
    NoteList list;
    list.reserve(qsizetype(_rows.size()));
    for (const Row &row : _rows)
        list.append(row.note);
    return list;
}

void NoteListModel::setNotes(const NoteList &notes)
{
    // A reset invalidates persistent indexes, including the one the delegate keeps for its open
    // field.
    beginResetModel();
    _rows.clear();
    _rows.reserve(size_t(notes.size()));
    for (const Note &note : notes)
        _rows.push_back(Row{note});
    endResetModel();
}

void NoteListModel::appendNote(const Note &note)
{
    insertNote(int(_rows.size()), note);
}

void NoteListModel::insertNote(int row, const Note &note)
{
    // Clamped before views are told the row: in a list of 3, row 9 becomes 3 and row -1 becomes 0.
    row = std::clamp(row, 0, int(_rows.size()));
    beginInsertRows({}, row, row);
    _rows.insert(_rows.begin() + row, Row{note});
    endInsertRows();
}

bool NoteListModel::replaceNote(int row, const Note &note)
{
    if (row < 0 || row >= int(_rows.size()) || _rows[size_t(row)].note == note)
        return false;
    // The new Row starts without a known height. It is stored before dataChanged, as receivers
    // read the model at once.
    _rows[size_t(row)] = Row{note};
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
    return true;
}

bool NoteListModel::removeNote(int row)
{
    if (row < 0 || row >= int(_rows.size()))
        return false;
    beginRemoveRows({}, row, row);
    _rows.erase(_rows.begin() + row);
    endRemoveRows();
    return true;
}

// Emits nothing; new heights are worked out when next asked for.
void NoteListModel::setFont(const QFont &font)
{
    _font = font;
    _estimator = TextHeightEstimator(font);
    // The fields are mutable, so a const row can be reset. The exact flag may stay, as it counts
    // just together with a matching width.
    for (const Row &row : _rows)
        row.heightWidth = -1;
}

// The row must exist; it is not checked here. Asking at a different width overwrites a measured
// height with an estimate.
int NoteListModel::textHeight(int row, int width) const
{
    const Row &entry = _rows[size_t(row)];
    if (entry.heightWidth != width) {
        entry.height = _estimator.height(entry.note.text(), width);
        entry.heightWidth = width;
        entry.exact = false;
    }
    return entry.height;
}

bool NoteListModel::measureRow(int row, int width)
{
    if (row < 0 || row >= int(_rows.size()))
        return false;
    const Row &entry = _rows[size_t(row)];
    if (entry.exact && entry.heightWidth == width)
        return false;
    // -1 matches no real height, so the first measurement at a new width reports a change. An
    // estimate of 34 measured as 51 does too; one measured as 34 does not.
    const int before = entry.heightWidth == width ? entry.height : -1;
    entry.height = measureText(entry.note.text(), width, _font);
    entry.heightWidth = width;
    entry.exact = true;
    return entry.height != before;
}

int NoteListModel::measureText(const QString &text, int width, const QFont &font)
{
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    // Most notes are one short line: that needs no layout. A text that surely wraps goes
    // straight to the layout rather than being shaped twice.
    const bool surelyWraps = qint64(text.size()) * metrics.averageCharWidth() > qint64(width) * 2;
    // At an average width of 7 and a wrap width of 200, 60 characters count as 420, over 400, and
    // skip this test; 50 count as 350 and have their real advance compared.
    if (!surelyWraps && !text.contains(u'\n') && metrics.horizontalAdvance(text) <= width)
        return lineHeight;
    QString laidOut = text;
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it must be set before the height is
        // read and the next line created.
        line.setLineWidth(qMax(1, width));
        height += line.height();
    }
    layout.endLayout();
    // Rounded up so that the last line is not cut by a fraction.
    return qMax(lineHeight, int(std::ceil(height)));
}
