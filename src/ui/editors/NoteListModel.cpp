#include "NoteListModel.h"

#include <QFontMetrics>
#include <QTextLayout>

NoteListModel::NoteListModel(QObject *parent) : QAbstractListModel(parent) {}

int NoteListModel::rowCount(const QModelIndex &parent) const
{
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
    beginResetModel();
    _rows.clear();
    _rows.reserve(size_t(notes.size()));
    for (const Note &note : notes)
        _rows.push_back(Row{note});
    endResetModel();
}

void NoteListModel::appendNote(const Note &note)
{
    const int row = int(_rows.size());
    beginInsertRows({}, row, row);
    _rows.push_back(Row{note});
    endInsertRows();
}

bool NoteListModel::replaceNote(int row, const Note &note)
{
    if (row < 0 || row >= int(_rows.size()) || _rows[size_t(row)].note == note)
        return false;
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

int NoteListModel::textHeight(int row, int width, const QFont &font) const
{
    const Row &entry = _rows[size_t(row)];
    if (entry.measuredWidth != width) {
        entry.measuredHeight = measureText(entry.note.text(), width, font);
        entry.measuredWidth = width;
    }
    return entry.measuredHeight;
}

void NoteListModel::forgetHeights()
{
    for (const Row &row : _rows)
        row.measuredWidth = -1;
}

int NoteListModel::measureText(const QString &text, int width, const QFont &font)
{
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    // Most notes are one short line: that needs no layout. A text that surely wraps goes
    // straight to the layout rather than being shaped twice.
    const bool surelyWraps = qint64(text.size()) * metrics.averageCharWidth() > qint64(width) * 2;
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
        line.setLineWidth(qMax(1, width));
        height += line.height();
    }
    layout.endLayout();
    return qMax(lineHeight, int(std::ceil(height)));
}
