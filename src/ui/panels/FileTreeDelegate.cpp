/*
 * Draws tree rows by hand instead of through the style, and builds the card shown under a dragged
 * row. paint looks up the index's node in the view's model and sends placeholder rows to
 * _paintPlaceholder, which passes match lines on to _paintMatchLine. Hover, drop target, open
 * file, expansion and spinner angle are read from the view at each paint, so the delegate keeps
 * none of them and a change shows only once the view repaints the row.
 */
#include "FileTreeDelegate.h"

#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "core/storage/FileType.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/CustomIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {
const QColor kGrey(0x9E, 0x9E, 0x9E);

qreal devicePixelRatioOf(const QWidget *widget)
{
    return widget ? widget->devicePixelRatioF() : 1.0;
}
} // namespace

FileTreeDelegate::FileTreeDelegate(FileTreeView *view) : QStyledItemDelegate(view), _view(view) {}

// Shared by paint and dragImage, so a row and its drag card show the same icon.
QPixmap FileTreeDelegate::rowIcon(const TreeNode &node) const
{
    if (node.isFolder())
        return CustomIcons::tinted(QStringLiteral("tree_folder"), kIconSize, customColors().iconColor, devicePixelRatioOf(_view));
    return CustomIcons::getIcon(FileTypeExtension::fromPath(node.name));
}

QSize FileTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The arrow's 16 sets the least content height: a 14-pixel font gives a row of 8 + 16 + 8 =
    // 32, a 20-pixel font one of 36. The index is not used, so placeholder rows get the same hint.
    const int content = qMax(option.fontMetrics.height(), kArrowSize);
    return {option.rect.width(), kPaddingY + content + kPaddingY};
}

void FileTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TreeNode *node = _view->treeModel()->nodeAt(index);
    if (!node)
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setFont(option.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    // Placeholders leave before the fills below, so they get no hover or selection mark; this path
    // needs its own restore to match the save.
    if (node->isPlaceholder()) {
        _paintPlaceholder(painter, option, *node, text);
        painter->restore();
        return;
    }

    const CustomColors colors = customColors();
    // Both trees lie on containerColor (the workspace panel and the board).
    if (_view->isCurrentFile(*node))
        painter->fillRect(option.rect, AppTheme::rowMark(AppTheme::Mark::selected, colors.containerColor));
    else if (index == _view->hoveredIndex() || index == _view->dropTargetIndex())
        painter->fillRect(option.rect, AppTheme::rowMark(AppTheme::Mark::hover, colors.containerColor));

    // In a 32-high row starting at 0 the content spans 8 to 23 and middle is 16, which puts the
    // icon's top at 9 and the arrow's at 8.
    const QRect content = option.rect.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    const int middle = content.top() + content.height() / 2;
    painter->drawPixmap(QRect(content.left(), middle - kIconSize / 2, kIconSize, kIconSize), rowIcon(*node));

    QRect label = content.adjusted(kIconSize + kIconGap, 0, 0, 0);
    if (node->isFolder()) {
        // QRect::right() is the last pixel inside, hence the + 1: in a 200-wide row content ends
        // at 183 and the arrow covers 168 to 183.
        const QRect arrow(content.right() - kArrowSize + 1, middle - kArrowSize / 2, kArrowSize, kArrowSize);
        const bool expanded = _view->isShownExpanded(index);
        painter->drawPixmap(arrow, CustomIcons::tinted(expanded ? QStringLiteral("tree_arrow_down") : QStringLiteral("tree_arrow_right"),
                                           kArrowSize, colors.iconColor, devicePixelRatioOf(_view)));
        label.setRight(arrow.left() - kIconGap);
    }
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, label.width()));
    painter->restore();
}

// Sets font, pen and render hints without putting them back, and relies on the save and restore
// around its call in paint.
void FileTreeDelegate::_paintPlaceholder(QPainter *painter, const QStyleOptionViewItem &option, const TreeNode &node,
                                         const QString &text) const
{
    switch (node.placeholder) {
    case TreeNode::Placeholder::loading: {
        // A turning arc, centred in the row.
        const int size = qMin(18, option.rect.height() - 2 * kPaddingY);
        const QRectF circle(option.rect.center().x() - size / 2.0, option.rect.center().y() - size / 2.0, size, size);
        painter->setRenderHint(QPainter::Antialiasing);
        QPen pen(option.palette.color(QPalette::Highlight), 2.5);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        // drawArc counts in sixteenths of a degree, counter-clockwise, so the minus makes a
        // growing angle turn the arc clockwise; the span is three quarters of a circle. The 1.5
        // inset keeps the 2.5-wide stroke inside the circle.
        painter->drawArc(circle.adjusted(1.5, 1.5, -1.5, -1.5), -_view->spinnerAngle() * 16, 270 * 16);
        break;
    }
    case TreeNode::Placeholder::matchLine:
        _paintMatchLine(painter, option, node);
        break;
    case TreeNode::Placeholder::heading: {
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(kGrey);
        const QRect area = option.rect.adjusted(kPaddingX, 0, -kPaddingX, -4);
        // Measured with the bold font, as option.fontMetrics belongs to the plain one and would
        // let wider bold text run over.
        painter->drawText(area, Qt::AlignLeft | Qt::AlignBottom, QFontMetrics(bold).elidedText(text, Qt::ElideRight, area.width()));
        break;
    }
    case TreeNode::Placeholder::noResults:
    case TreeNode::Placeholder::empty: {
        QFont italic = option.font;
        italic.setItalic(true);
        painter->setFont(italic);
        painter->setPen(kGrey);
        // "No results" lines up with the rows it stands for; an empty level keeps its own inset.
        const int inset = node.placeholder == TreeNode::Placeholder::noResults ? kPaddingX : 8;
        painter->drawText(option.rect.adjusted(inset, 0, -inset, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
    }
    case TreeNode::Placeholder::error:
    case TreeNode::Placeholder::none: {
        const QRect area = option.rect.adjusted(kPaddingX, 0, -kPaddingX, 0);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        break;
    }
    }
}

// Width goes to the match first, up to the whole area, then to the text before it, and what is
// left to the text after it. Here node.name holds the line of text.
void FileTreeDelegate::_paintMatchLine(QPainter *painter, const QStyleOptionViewItem &option,
                                       const TreeNode &node) const
{
    // Under the file's label, in grey, with the match in the text colour and bold; text before
    // the match gives way first, so the match stays in sight in a narrow panel.
    const QRect area = option.rect.adjusted(kPaddingX + kIconSize + kIconGap, 0, -kPaddingX, 0);
    const QString &line = node.name;
    // Clamped so that offsets outside the line cannot reach past it: in a line of 10 characters,
    // start 8 and length 5 become 8 and 2.
    const qsizetype start = std::clamp<qsizetype>(node.matchStart, 0, line.size());
    const qsizetype length = std::clamp<qsizetype>(node.matchLength, 0, line.size() - start);
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics plain(option.font);
    const QFontMetrics strong(bold);
    const QString match = strong.elidedText(line.mid(start, length), Qt::ElideRight, area.width());
    const int matchWidth = strong.horizontalAdvance(match);
    // At most a third of the area, less when the match is wide: in 300 pixels a match of 60 leaves
    // min(100, 240) = 100, one of 250 leaves min(100, 50) = 50.
    const QString before = plain.elidedText(line.left(start), Qt::ElideLeft,
                                            qMin(area.width() / 3, area.width() - matchWidth));
    int x = area.left();
    // Each call moves x on by width, so the calls must come in reading order.
    const auto draw = [&](const QString &piece, const QFont &font, const QColor &color, int width) {
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(QRect(x, area.top(), width, area.height()), Qt::AlignLeft | Qt::AlignVCenter, piece);
        x += width;
    };
    draw(before, option.font, kGrey, plain.horizontalAdvance(before));
    draw(match, bold, option.palette.color(QPalette::Text), matchWidth);
    // Pixels from x to the area's last one; the rest of the line is left out when the match has
    // used them up.
    const int rest = area.right() + 1 - x;
    if (rest > 0)
        draw(plain.elidedText(line.mid(start + length), Qt::ElideRight, rest), option.font, kGrey, rest);
}

QPixmap FileTreeDelegate::dragImage(const QModelIndex &index) const
{
    const TreeNode *node = _view->treeModel()->nodeAt(index);
    if (!node || node->isPlaceholder())
        return {};
    const QFontMetrics metrics(_view->font());
    const QString text = index.data(Qt::DisplayRole).toString();
    const int shadow = 6; // room for the card's shadow
    const int textWidth = qMin(metrics.horizontalAdvance(text), 320);
    const QSize card(kPaddingX + kIconSize + kIconGap + textWidth + kPaddingX,
                     kPaddingY + qMax(metrics.height(), kIconSize) + kPaddingY);
    const qreal dpr = devicePixelRatioOf(_view);
    // The size is in device pixels, and setting the ratio lets the drawing below work in logical
    // ones.
    QPixmap pixmap(QSize(card.width() + 2 * shadow, card.height() + 2 * shadow) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body(shadow, shadow - 2, card.width(), card.height());
    // A soft shadow below the card, as a raised surface casts.
    for (int step = shadow; step > 0; --step) {
        // Six nested rings, largest first, each almost transparent; they overlap more towards the
        // card, so the shadow darkens there. It reaches further below the card than above.
        QPainterPath ring;
        ring.addRoundedRect(body.adjusted(-step + 2, -step + 4, step - 2, step), 4 + step, 4 + step);
        painter.fillPath(ring, QColor(0, 0, 0, 10));
    }
    QPainterPath shape;
    shape.addRoundedRect(body, 4, 4);
    painter.fillPath(shape, customColors().containerColor1);
    const int middle = int(body.top() + body.height() / 2);
    painter.drawPixmap(QRect(int(body.left()) + kPaddingX, middle - kIconSize / 2, kIconSize, kIconSize), rowIcon(*node));
    painter.setFont(_view->font());
    painter.setPen(_view->palette().color(QPalette::Text));
    const QRect label(int(body.left()) + kPaddingX + kIconSize + kIconGap, int(body.top()), textWidth, int(body.height()));
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, textWidth));
    return pixmap;
}
