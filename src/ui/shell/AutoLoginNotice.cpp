/*
 * Lays a dimming child widget over its parent and centres a card on it with an error sign, the
 * failure message and one button. An event filter on the parent keeps the cover at the parent's
 * size. Pressing the button emits dismissed and then schedules the notice's deletion.
 */
#include "AutoLoginNotice.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A round red error sign: a filled circle with an exclamation mark.
class ErrorSign : public QWidget {
public:
    explicit ErrorSign(QWidget *parent) : QWidget(parent) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xF4, 0x43, 0x36));
        // The circle is centred on (24, 24) of the 48-pixel square. The bar (12 to 28) and the dot
        // (31 to 36) together span 12 to 36 vertically, so the mark shares that centre.
        painter.drawEllipse(QRectF(4, 4, 40, 40));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(22, 12, 4, 16), 2, 2);
        painter.drawEllipse(QRectF(21.5, 31, 5, 5));
    }
};
} // namespace

AutoLoginNotice::AutoLoginNotice(const QString &message, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("autoLoginNotice"));
    // Mouse events the notice does not handle would otherwise pass on to the parent window.
    setAttribute(Qt::WA_NoMousePropagation);
    // The parent must not be null: it is watched for resizes here and gives the notice its first
    // geometry.
    parent->installEventFilter(this);
    setGeometry(parent->rect());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setAlignment(Qt::AlignCenter);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("autoLoginCard"));
    card->setProperty("themeRole", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setMaximumWidth(560);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    auto *sign = new ErrorSign(card);
    column->addWidget(sign, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto *title = new QLabel(QStringLiteral("Auto-Login Failed"), card);
    title->setObjectName(QStringLiteral("autoLoginTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(16);
    auto *text = new QLabel(QStringLiteral("Failed to login with stored credentials:\n\n") + message, card);
    text->setObjectName(QStringLiteral("autoLoginText"));
    text->setStyleSheet(QStringLiteral("font-size: 14px;"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    // The message is joined in unescaped, so the label must not read it as markup.
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text);
    column->addSpacing(24);
    auto *continueButton = new QPushButton(QStringLiteral("Continue"), card);
    continueButton->setObjectName(QStringLiteral("autoLoginContinue"));
    column->addWidget(continueButton, 0, Qt::AlignHCenter);
    outer->addWidget(card);

    connect(continueButton, &QPushButton::clicked, this, [this] {
        // Emitted before the deletion, so that a listener can drop its pointer while the notice
        // still exists. The deletion is deferred because this runs inside a click of the notice's
        // own button.
        emit dismissed();
        deleteLater();
    });
    continueButton->setFocus();
}

void AutoLoginNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // An alpha of 138 out of 255 leaves a little under half of the window's brightness showing
    // through.
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

bool AutoLoginNotice::eventFilter(QObject *watched, QEvent *event)
{
    // The parent's rect already has its new size when the event arrives. The event is not
    // consumed, so the parent still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
