#include "EditorTitleButton.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {
// Paints a title that has less room than it needs with "…" in its middle, so both the start of
// the name and its extension stay readable; a label would cut it at both ends instead.
class ElidingPainter : public QObject {
public:
    explicit ElidingPainter(QLabel *title) : QObject(title) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *title = static_cast<QLabel *>(watched);
        if (event->type() != QEvent::Paint || title->fontMetrics().horizontalAdvance(title->text()) <=
                                                   title->contentsRect().width())
            return false;
        QPainter painter(title);
        painter.setPen(title->palette().color(title->foregroundRole()));
        const QRect area = title->contentsRect();
        painter.drawText(area, int(title->alignment()),
                         title->fontMetrics().elidedText(title->text(), Qt::ElideMiddle, area.width()));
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
    title->installEventFilter(new ElidingPainter(title));
}
