/*
 * Paints the titles in equal cells and reports the user's choice without acting on it. A click or
 * an arrow key only emits sectionChosen; the selection changes when the owner answers with
 * setSelectedIndex, so a refused choice leaves the bar as it was. Painting, hit testing and tool
 * tips all take their geometry from cellRect.
 */
#include "SettingsSectionBar.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {
// The dialog's corner radius: the bar stands in its top edge.
constexpr int kCornerRadius = 8;
constexpr int kTextPadding = 2;

bool isSeparator(const QString &title)
{
    // The test for empty is needed because all_of is true for an empty range, which would turn a
    // blank title into a line.
    return !title.isEmpty() && std::all_of(title.begin(), title.end(), [](QChar c) { return c == u'─'; });
}
} // namespace

SettingsSectionBar::SettingsSectionBar(const QStringList &titles, QWidget *parent) : QWidget(parent), _titles(titles)
{
    setObjectName(QStringLiteral("settingsSectionBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    // Colours are read afresh at each paint, so a repaint is enough to take on a new theme.
    AppTheme::follow(this, [this] { update(); });
}

void SettingsSectionBar::setSelectedIndex(int index)
{
    // Emits nothing, so the owner can call it while handling sectionChosen without starting a
    // loop.
    if (_selected == index)
        return;
    _selected = index;
    update();
}

QRect SettingsSectionBar::cellRect(int index) const
{
    // Both edges come from the same formula, so neighbours meet without gaps and the last cell
    // ends at the full width. With 600 px and 14 titles the first cell spans 0 to 42 and the
    // second 42 to 85, widths 42 and 43. Counting at least one cell avoids dividing by zero when
    // there are no titles.
    const qsizetype count = std::max<qsizetype>(1, _titles.size());
    const int left = int(qint64(width()) * index / count);
    const int right = int(qint64(width()) * (index + 1) / count);
    return QRect(left, 0, right - left, height());
}

int SettingsSectionBar::_indexAt(const QPoint &position) const
{
    for (int i = 0; i < _titles.size(); ++i) {
        if (cellRect(i).contains(position))
            return i;
    }
    return -1;
}

bool SettingsSectionBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = _indexAt(help->pos());
        if (index >= 0)
            QToolTip::showText(help->globalPos(), _titles.at(index), this, cellRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void SettingsSectionBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The bar's top corners follow the dialog's rounded ones.
    QPainterPath shape;
    // The shape reaches 8 px below the bar, so its rounded lower corners fall outside and the
    // bar's bottom edge stays square.
    shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, kCornerRadius), kCornerRadius, kCornerRadius);
    painter.setClipPath(shape);

    const CustomColors colours = customColors();
    const QFontMetrics metrics(font());
    for (int i = 0; i < _titles.size(); ++i) {
        const QRect cell = cellRect(i);
        if (i == _selected) {
            painter.fillRect(cell, AppTheme::rowMark(AppTheme::Mark::selected, colours.containerColor2));
            // bottom() is the last row inside the cell: at a height of 60 it is 59, and the
            // underline covers rows 57 to 59.
            painter.fillRect(QRect(cell.left(), cell.bottom() - kUnderline + 1, cell.width(), kUnderline),
                             palette().color(QPalette::Highlight));
        }
        painter.setPen(colours.textSecondary);
        const QRect textRect = cell.adjusted(kTextPadding, 0, -kTextPadding, 0);
        const QString &title = _titles.at(i);
        if (isSeparator(title)) {
            // A line of box-drawing characters cut short would end in an ellipsis: draw the line.
            const int length = std::min(textRect.width() - 2 * kTextPadding, metrics.horizontalAdvance(title));
            const int y = cell.center().y();
            painter.drawLine(cell.center().x() - length / 2, y, cell.center().x() + length / 2, y);
            continue;
        }
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                         metrics.elidedText(title, Qt::ElideRight, textRect.width()));
    }
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.7f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(cellRect(_selected)).adjusted(1, 1, -1, -1));
    }
}

void SettingsSectionBar::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = _indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        emit sectionChosen(index);
}

void SettingsSectionBar::keyPressEvent(QKeyEvent *event)
{
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0) {
        // Other keys go to the base class, which ignores them so that they can travel on to the
        // parent.
        QWidget::keyPressEvent(event);
        return;
    }
    const int index = _selected + step;
    // The ends do not wrap: Left on the first title gives -1 and emits nothing.
    if (index >= 0 && index < _titles.size())
        emit sectionChosen(index);
}
