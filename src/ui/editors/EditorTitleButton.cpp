#include "EditorTitleButton.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {
// Paints the title centred on its whole bar, so buttons on one side do not push it off the
// editor's middle; with less room it slides towards the free side, and only when it cannot be
// shown whole in its own width does it get "…" in its middle, keeping the start of the name and
// its extension. A plain label would cut a centred text at both ends.
class TitlePainter : public QObject {
public:
    explicit TitlePainter(QLabel *title) : QObject(title) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *title = static_cast<QLabel *>(watched);
        const QRect area = title->contentsRect();
        const QFontMetrics metrics = title->fontMetrics();
        const QString text = metrics.elidedText(title->text(), Qt::ElideMiddle, area.width());
        const int width = metrics.horizontalAdvance(text);
        // Even "…" alone may be wider than a title squeezed to nothing: it then starts at the left.
        const int rightmost = std::max(area.left(), area.right() + 1 - width);
        int left = area.left();
        if (title->alignment() & Qt::AlignHCenter) {
            const QWidget *bar = title->parentWidget();
            const int barCentre = bar ? title->mapFrom(bar, bar->rect().center()).x() : area.center().x();
            left = std::clamp(barCentre - width / 2, area.left(), rightmost);
        } else if (title->alignment() & Qt::AlignRight) {
            left = rightmost;
        }
        QPainter painter(title);
        painter.setPen(title->palette().color(title->foregroundRole()));
        painter.drawText(QRect(left, area.top(), width, area.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        return true;
    }
};
} // namespace

QToolButton *EditorTitleButton::make(QWidget *parent, const QString &objectName, const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void EditorTitleButton::styleTitle(QLabel *title)
{
    title->setObjectName(QStringLiteral("editorTitle"));
    QFont font = title->font();
    font.setPixelSize(16);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->installEventFilter(new TitlePainter(title));
}
