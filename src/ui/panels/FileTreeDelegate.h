#pragma once

#include <QColor>
#include <QPixmap>
#include <QStyledItemDelegate>

class FileTreeView;
struct TreeNode;

// Paints the rows of a FileTreeView: for a folder its icon, name and an arrow at the right that
// points down while the folder is shown expanded; for a file its kind's icon and the name before
// the first "."; placeholder rows for a level being listed, an empty level and a failed listing,
// and in a search the heading of the files found by their text, each one's matching line (the
// match in bold) and "No results".
// Rows are filled while hovered or under an in-window drag that they accept, and a file row
// while the content panel shows that file.
class FileTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kPaddingX = 16;
    static constexpr int kPaddingY = 8;
    static constexpr int kIconSize = 14;
    static constexpr int kIconGap = 8;
    static constexpr int kArrowSize = 16;

    explicit FileTreeDelegate(FileTreeView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The picture under the pointer while a row is dragged: a raised card with icon and label.
    QPixmap dragImage(const QModelIndex &index) const;
    // The icon of a row (folder or file kind), tinted for the current theme.
    QPixmap rowIcon(const TreeNode &node) const;

private:
    void _paintPlaceholder(QPainter *painter, const QStyleOptionViewItem &option, const TreeNode &node,
                           const QString &text) const;
    void _paintMatchLine(QPainter *painter, const QStyleOptionViewItem &option, const TreeNode &node) const;
    // A picture of ours from ":/assets/icons/", tinted; kept per name, size and colour.

    FileTreeView *_view;
};
