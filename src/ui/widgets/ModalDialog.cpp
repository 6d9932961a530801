#include "ModalDialog.h"

#include "ui/platform/RoundedWindow.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"
#include "core/theme/ThemeModel.h"
#include "core/theme/ThemeService.h"
#include "core/util/ServiceLocator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The backdrop: black at 54 %, as the window's other blocking notices use.
const QColor kScrim(0, 0, 0, 138);
// Space kept between the card and the window's edges.
constexpr int kWindowMargin = 24;
// Room for the card's shadow when the dialog is a window of its own.
constexpr int kShadowMargin = 16;

QPainterPath cardShape(const QRectF &rect, ModalDialog::Corners corners, int radius)
{
    QPainterPath path;
    if (corners == ModalDialog::Corners::rounded) {
        path.addRoundedRect(rect, radius, radius);
        return path;
    }
    const qreal c = ModalDialog::kBevel;
    QPolygonF polygon;
    polygon << QPointF(rect.left() + c, rect.top()) << QPointF(rect.right() - c, rect.top())
            << QPointF(rect.right(), rect.top() + c) << QPointF(rect.right(), rect.bottom() - c)
            << QPointF(rect.right() - c, rect.bottom()) << QPointF(rect.left() + c, rect.bottom())
            << QPointF(rect.left(), rect.bottom() - c) << QPointF(rect.left(), rect.top() + c);
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// The card itself: the dialog's fill colour in its shape, with a faint edge so it stays
// distinct from the dimmed window in dark themes.
class DialogCard : public QWidget {
public:
    explicit DialogCard(ModalDialog *dialog) : QWidget(dialog), _dialog(dialog)
    {
        setObjectName(QStringLiteral("dialogCard"));
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape =
            cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _dialog->corners(), _dialog->cornerRadius());
        painter.fillPath(shape, _dialog->cardFill());
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlpha(28);
        painter.strokePath(shape, QPen(edge, 1));
    }

private:
    ModalDialog *_dialog;
};
} // namespace

ModalDialog::ModalDialog(QWidget *parent, Corners corners)
    : QWidget(parent ? parent->window() : nullptr), _corners(corners)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    if (!parentWidget()) {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // The shadow around the card needs a compositor to blend it; without one the window is
        // cut to the card instead (_placeCard).
        _maskedToCard = !RoundedWindow::translucencyAvailable();
        setAttribute(Qt::WA_TranslucentBackground, !_maskedToCard);
        setWindowModality(Qt::ApplicationModal);
    }
    hide();

    _card = new DialogCard(this);
    // Keyboard focus on a button shows as a ring; the padding shrinks by the ring's width so the
    // button keeps its size.
    QColor ring = palette().color(QPalette::Highlight);
    ring.setAlphaF(0.7f);
    _card->setStyleSheet(QStringLiteral("QPushButton:focus { border: 2px solid %1; padding: 6px 14px; }")
                             .arg(StyleSheets::css(ring)));
    _content = new QVBoxLayout(_card);
    _content->setContentsMargins(24, 24, 24, 20);
    _content->setSpacing(16);

    _focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { _keepFocus(now); });
}

// Subclass destructors have yielded the no-result already (finishIfOpen); Qt drops the event
// filter on the window by itself. The focus watch must go now: QWidget's destructor moves the
// focus while this part of the object is already gone.
ModalDialog::~ModalDialog() { disconnect(_focusWatch); }

QLabel *ModalDialog::addTitle(const QString &text)
{
    auto *title = new QLabel(text, _card);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    title->setWordWrap(true);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    _content->addWidget(title);
    return title;
}

QLabel *ModalDialog::addMessage(const QString &text)
{
    auto *message = new QLabel(text, _card);
    message->setObjectName(QStringLiteral("messageLabel"));
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    _content->addWidget(message);
    return message;
}

void ModalDialog::addButtonRow(const QList<QPushButton *> &buttons)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (QPushButton *button : buttons) {
        button->setParent(_card);
        row->addWidget(button);
    }
    _content->addSpacing(4);
    _content->addLayout(row);
}

QPushButton *ModalDialog::makeTextButton(const QString &label, const QString &objectName)
{
    auto *button = new QPushButton(label);
    button->setObjectName(objectName);
    button->setProperty("buttonStyle", QStringLiteral("text"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QPushButton *ModalDialog::makeRaisedButton(const QString &label, const QString &objectName)
{
    auto *button = new QPushButton(label);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QColor ModalDialog::errorColor()
{
    if (ThemeService *themes = serviceLocator().get<ThemeService>())
        return themes->currentTheme().error;
    return ThemeModel::dark().error;
}

QString ModalDialog::outlinedFieldStyleSheet() const
{
    return StyleSheets::outlinedField(QStringLiteral("QLineEdit"),
                                      StyleSheets::themedFieldColours(palette(), errorColor()), 8,
                                      QMargins(12, 8, 12, 8));
}

void ModalDialog::setPreferredCardWidth(int width)
{
    _preferredCardWidth = width;
    _placeCard();
}

void ModalDialog::setCardSize(const QSize &size)
{
    _fixedCardSize = size;
    _placeCard();
}

void ModalDialog::setBarrier(Barrier barrier)
{
    _barrier = barrier;
    update();
}

void ModalDialog::setCardLook(QColor CustomColors::*fill, int cornerRadius)
{
    _cardFill = fill;
    _cornerRadius = cornerRadius;
    _card->update();
    update();
}

void ModalDialog::open()
{
    if (_open)
        return;
    _open = true;
    _previousFocus = QApplication::focusWidget();
    if (QWidget *host = parentWidget()) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    } else {
        const QRect card = _cardRectFor(QSize(_preferredCardWidth + 2 * kWindowMargin, 10000));
        resize(card.width() + 2 * kShadowMargin, card.height() + 2 * kShadowMargin);
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    _placeCard();
    show();
    raise();
    if (isWindow())
        activateWindow();

    QWidget *target = _initialFocus ? _initialFocus.data() : nullptr;
    if (!target) {
        for (QWidget *child : _card->findChildren<QWidget *>()) {
            if (child->focusPolicy() & Qt::TabFocus) {
                target = child;
                break;
            }
        }
    }
    if (target) {
        _lastFocus = target;
        target->setFocus(Qt::PopupFocusReason);
    }
}

void ModalDialog::dismiss()
{
    if (_open)
        emitNoResult();
}

void ModalDialog::finish(const std::function<void()> &emitResult)
{
    if (!_open)
        return;
    _open = false;
    if (QWidget *host = parentWidget())
        host->removeEventFilter(this);
    if (_destroying) {
        // The window beneath may be going away too: touch nothing but the result.
        emitResult();
        return;
    }
    hide();
    if (_previousFocus && _previousFocus->isVisible())
        _previousFocus->setFocus(Qt::OtherFocusReason);
    emitResult();
    if (testAttribute(Qt::WA_DeleteOnClose))
        deleteLater();
}

void ModalDialog::finishIfOpen()
{
    _destroying = true;
    if (_open)
        emitNoResult();
}

bool ModalDialog::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claiming every key as our own keeps the window's shortcuts silent while open; keys
        // the fields do not use end in keyPressEvent below.
        event->accept();
        return true;
    case QEvent::LayoutRequest:
        // The card's content changed size (an error text came or went).
        _placeCard();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ModalDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ModalDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (parentWidget() && _barrier == Barrier::dimmed)
        painter.fillRect(rect(), kScrim);
    // A soft shadow: layers of faint black, widest first, a little below the card.
    const QRectF card = QRectF(_card->geometry()).translated(0, 3);
    const int layers = 12;
    for (int i = layers; i >= 1; --i) {
        QPainterPath layer;
        const qreal radius = (_corners == Corners::rounded ? _cornerRadius : kBevel) + i;
        layer.addRoundedRect(card.adjusted(-i, -i, i, i), radius, radius);
        painter.fillPath(layer, QColor(0, 0, 0, 3));
    }
}

void ModalDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeCard();
}

QRect ModalDialog::_cardRectFor(const QSize &area) const
{
    if (_fixedCardSize.isValid()) {
        return QRect((area.width() - _fixedCardSize.width()) / 2, (area.height() - _fixedCardSize.height()) / 2,
                     _fixedCardSize.width(), _fixedCardSize.height());
    }
    const int available = std::max(120, area.width() - 2 * kWindowMargin);
    const int width = std::max(std::min(_preferredCardWidth, available), _card->minimumSizeHint().width());
    int height = _card->hasHeightForWidth() ? _card->heightForWidth(width) : _card->sizeHint().height();
    height = std::max(height, _card->minimumSizeHint().height());
    return QRect((area.width() - width) / 2, std::max(0, (area.height() - height) / 2), width, height);
}

void ModalDialog::_placeCard()
{
    if (!_card)
        return;
    const QRect target = _cardRectFor(size());
    if (_card->geometry() != target) {
        _card->setGeometry(target);
        update();
    }
    if (_maskedToCard)
        setMask(RoundedWindow::roundedRegion(target, _corners == Corners::rounded ? _cornerRadius : kBevel));
}

void ModalDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        dismiss();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Outside a QDialog buttons ignore Enter; here it presses the focused one.
        if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget()); button && _owns(button))
            button->click();
        break;
    default:
        break;
    }
    // Nothing typed in the dialog reaches the window beneath.
    event->accept();
}

void ModalDialog::mousePressEvent(QMouseEvent *event)
{
    _pressedOutside = !_card->geometry().contains(event->position().toPoint());
    event->accept();
}

void ModalDialog::mouseReleaseEvent(QMouseEvent *event)
{
    const bool outside = !_card->geometry().contains(event->position().toPoint());
    const bool dismissNow = _pressedOutside && outside && event->button() == Qt::LeftButton;
    _pressedOutside = false;
    event->accept();
    if (dismissNow && parentWidget())
        dismiss();
}

void ModalDialog::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }

void ModalDialog::wheelEvent(QWheelEvent *event) { event->accept(); }

void ModalDialog::contextMenuEvent(QContextMenuEvent *event) { event->accept(); }

bool ModalDialog::focusNextPrevChild(bool next)
{
    // Tab cycles through the card's fields and buttons only, in the order they were made.
    QList<QWidget *> stops;
    for (QWidget *child : _card->findChildren<QWidget *>()) {
        if (child->isVisibleTo(this) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus))
            stops.append(child);
    }
    if (stops.isEmpty())
        return true;
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    const qsizetype target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ModalDialog::_owns(const QWidget *widget) const
{
    // Walks past window boundaries too: a drop-down's list is a window of its own.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}

void ModalDialog::_keepFocus(QWidget *now)
{
    if (!_open || !now)
        return;
    if (_owns(now)) {
        _lastFocus = now;
        return;
    }
    // A dialog opened over this one has the focus by right.
    for (QWidget *w = now; w; w = w->parentWidget()) {
        if (auto *other = qobject_cast<ModalDialog *>(w); other && other->isOpen())
            return;
    }
    // Something in the window beneath took the focus (a panel reloading, say): take it back.
    if (now->window() == window() && _lastFocus)
        _lastFocus->setFocus(Qt::OtherFocusReason);
}
