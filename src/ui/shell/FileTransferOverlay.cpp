/*
 * Mirrors the transfers of a TransferProgress as a column of cards floating over the window's
 * bottom-right corner. The added, changed and removed signals create, refresh and drop cards,
 * which are kept by transfer id; closing a card drops only the card. Adding, removing or a window
 * resize ends in _place, which measures the column again and moves or hides the overlay. Colours
 * and icons come from the applied theme, given to each new card and again to all cards when the
 * theme changes.
 */
#include "FileTransferOverlay.h"

#include "ui/editors/EmojiImages.h"
#include "core/sync/TransferProgress.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomIcons.h"
#include "core/util/FileSize.h"
#include "core/util/Log.h"

#include <QEvent>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kPadding = 12;
constexpr int kCardGap = 8;
// Room around the cards for their shadows, inside the overlay's own rectangle.
constexpr int kShadowRoom = 10;

QFont fontOf(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void fillRounded(QPainter &painter, const QRectF &area, const QColor &colour, qreal radius)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(area, radius, radius);
}

// Changes only the text role in a copy of the label's palette, so its other colours stay as they
// were.
void paintText(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The thin determinate bar of a card.
class ProgressLine : public QWidget {
public:
    explicit ProgressLine(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("transferBar"));
        setFixedHeight(4);
    }
    void setFraction(double fraction)
    {
        // Clamped, so a fraction outside 0 to 1 can neither overrun the track nor give a negative
        // width.
        _fraction = qBound(0.0, fraction, 1.0);
        update();
    }
    void setColours(const QColor &fill, const QColor &track)
    {
        _fill = fill;
        _track = track;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        fillRounded(painter, rect(), _track, 2);
        // At zero only the track is drawn. With a 256-pixel line, 0.25 fills the first 64 pixels;
        // the radius of 2 is half the height, which rounds the ends.
        if (_fraction > 0)
            fillRounded(painter, QRectF(0, 0, width() * _fraction, height()), _fill, 2);
    }

private:
    double _fraction = 0;
    QColor _fill;
    QColor _track;
};
} // namespace

// One transfer's card: direction, name, bar, bytes and percentage.
class TransferCard : public QWidget {
public:
    // Builds the fixed parts and shows the first figures. Colours, emoji and close icon stay unset
    // until applyTheme, so the owner must call that before showing the card.
    TransferCard(const TransferProgress::Transfer &transfer, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("transferCard"));
        // The widest a card may be, always: a card that grew with its texts would jitter.
        setFixedWidth(FileTransferOverlay::kCardWidth);
        const bool upload = transfer.direction == SyncProtocol::Direction::upload;

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        column->setSpacing(0);

        auto *header = new QHBoxLayout;
        header->setSpacing(0);
        _emoji = new QLabel(this);
        _emoji->setFixedSize(16, 16);
        _emojiText = upload ? QStringLiteral("📤") : QStringLiteral("📥");
        header->addWidget(_emoji);
        header->addSpacing(8);
        _label = new QLabel(upload ? QStringLiteral("Uploading") : QStringLiteral("Downloading"), this);
        _label->setObjectName(QStringLiteral("transferLabel"));
        _label->setFont(fontOf(12, QFont::DemiBold));
        header->addWidget(_label, 1);
        _close = new QToolButton(this);
        _close->setObjectName(QStringLiteral("transferClose"));
        _close->setAutoRaise(true);
        _close->setFixedSize(16, 16);
        _close->setIconSize(QSize(16, 16));
        _close->setToolTip(QStringLiteral("Close"));
        _close->setCursor(Qt::PointingHandCursor);
        header->addWidget(_close);
        column->addLayout(header);

        column->addSpacing(4);
        _name = new QLabel(this);
        _name->setObjectName(QStringLiteral("transferName"));
        _name->setFont(fontOf(11));
        const int nameWidth = FileTransferOverlay::kCardWidth - 2 * kPadding;
        // Only the last part of the name is shown: "notes/a.txt" gives "a.txt". It is cut to the
        // 256 pixels left of the 280 after padding on both sides. The font must be set first,
        // since its metrics decide where the cut falls.
        _name->setText(_name->fontMetrics().elidedText(QFileInfo(transfer.name).fileName(), Qt::ElideRight, nameWidth));
        column->addWidget(_name);

        column->addSpacing(8);
        _bar = new ProgressLine(this);
        column->addWidget(_bar);

        column->addSpacing(4);
        auto *footer = new QHBoxLayout;
        footer->setSpacing(8);
        _sizes = new QLabel(this);
        _sizes->setObjectName(QStringLiteral("transferSizes"));
        _sizes->setFont(fontOf(10));
        footer->addWidget(_sizes, 1);
        _percent = new QLabel(this);
        _percent->setObjectName(QStringLiteral("transferPercent"));
        _percent->setFont(fontOf(10, QFont::DemiBold));
        // Room for the widest text from the start, so the figure never waits for a new layout.
        _percent->setMinimumWidth(_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
        _percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        footer->addWidget(_percent);
        column->addLayout(footer);

        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 51));
        setGraphicsEffect(shadow);

        display(transfer);
    }

    QToolButton *closeButton() const { return _close; }

    // Refreshes only what moves during a transfer; name and direction stay as the constructor set
    // them. A percentage of 45 gives "45%" and a bar fraction of 0.45.
    void display(const TransferProgress::Transfer &transfer)
    {
        _sizes->setText(formatFileSize(transfer.done) + QStringLiteral(" / ") + formatFileSize(transfer.total));
        _percent->setText(QString::number(transfer.percentage) + QLatin1Char('%'));
        _bar->setFraction(transfer.percentage / 100.0);
    }

    void applyTheme(const ThemeData &theme)
    {
        _background = theme.customColors.containerColor;
        paintText(_label, theme.textPrimary);
        paintText(_name, theme.textSecondary);
        paintText(_sizes, theme.textSecondary);
        paintText(_percent, theme.primary);
        // The bar's track is the surface's text colour at a tenth of its opacity, so it follows
        // light and dark themes.
        QColor track = theme.onSurface;
        track.setAlphaF(0.1f);
        _bar->setColours(theme.primary, track);
        // The images are made for the screen's pixel ratio, so that 16 logical pixels stay sharp
        // on a dense display.
        const qreal ratio = devicePixelRatioF();
        _emoji->setPixmap(EmojiImages::pixmap(_emojiText, 16, ratio));
        _close->setIcon(CustomIcons::renderTinted(QStringLiteral(":/assets/icons/panel_clear.svg"), 16,
                                                  theme.textSecondary, ratio));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        fillRounded(painter, rect(), _background, 8);
    }

private:
    QString _emojiText;
    QLabel *_emoji;
    QLabel *_label;
    QToolButton *_close;
    QLabel *_name;
    ProgressLine *_bar;
    QLabel *_sizes;
    QLabel *_percent;
    QColor _background;
};

FileTransferOverlay::FileTransferOverlay(TransferProgress &progress, AppTheme &theme, QWidget *window)
    : QWidget(window), _progress(progress), _theme(theme), _window(window)
{
    setObjectName(QStringLiteral("transferOverlay"));
    _column = new QVBoxLayout(this);
    // Every card has its gap below it, the last one too.
    _column->setContentsMargins(kShadowRoom, kShadowRoom, kShadowRoom, kShadowRoom + kCardGap);
    _column->setSpacing(kCardGap);
    // The overlay takes exactly the size its layout asks for, so it grows and shrinks with the
    // cards and leaves the rest of the window clickable.
    _column->setSizeConstraint(QLayout::SetFixedSize);

    logLine(QStringLiteral("FileTransferOverlay: initState called"));
    logLine(QStringLiteral("FileTransferOverlayController: Setting overlay state"));
    connect(&_progress, &TransferProgress::added, this, &FileTransferOverlay::_add);
    connect(&_progress, &TransferProgress::changed, this, &FileTransferOverlay::_update);
    connect(&_progress, &TransferProgress::removed, this, [this](const QString &id) {
        // The card goes first, then the note that its progress was reported missing, so the set
        // does not keep ids of ended transfers.
        _remove(id);
        _reportedMissing.remove(id);
    });
    connect(&_theme, &AppTheme::themeApplied, this, &FileTransferOverlay::_applyTheme);
    window->installEventFilter(this);
    // Transfers that were already running when the overlay was made sent their added signal
    // earlier, so their cards are made here.
    for (const TransferProgress::Transfer &transfer : _progress.transfers())
        _add(transfer.id);
    // Needed even without transfers: it hides the overlay while there are no cards.
    _place();
}

QWidget *FileTransferOverlay::cardOf(const QString &id) const
{
    return _cards.value(id);
}

// Also handles an id that already has a card: the new card replaces the old one in the layout and
// in the map. A transfer that is gone by the time the signal is handled gets no card.
void FileTransferOverlay::_add(const QString &id)
{
    const auto transfer = _progress.find(id);
    if (!transfer)
        return;
    const bool upload = transfer->direction == SyncProtocol::Direction::upload;
    logLine(QStringLiteral("FileTransferOverlay: Adding transfer - %1 %2 (%3 bytes)")
                .arg(upload ? QStringLiteral("upload") : QStringLiteral("download"), transfer->name)
                .arg(transfer->total));
    // A restarted transfer has a card again, so closing that one may be reported anew.
    _reportedMissing.remove(id);
    auto *card = new TransferCard(*transfer, this);
    // The themeApplied signal reaches only cards that exist when it fires, so a new one takes the
    // current theme here.
    card->applyTheme(_theme.appliedThemeData());
    // The id is captured by value: the connection outlives this call and the reference it was
    // given.
    connect(card->closeButton(), &QToolButton::clicked, this, [this, id] { _remove(id); });
    if (TransferCard *old = _cards.value(id)) {
        // A restarted transfer keeps its place.
        _column->replaceWidget(old, card);
        old->deleteLater();
    } else {
        _column->addWidget(card, 0, Qt::AlignRight);
    }
    card->show(); // now, so that the column measures it before the overlay is placed
    _cards.insert(id, card);
    logLine(QStringLiteral("FileTransferOverlay: Active transfers count: %1").arg(_cards.size()));
    _place();
}

// Needs both a card and a transfer. Progress for a card the user closed ends here and does not
// bring the card back.
void FileTransferOverlay::_update(const QString &id)
{
    TransferCard *card = _cards.value(id);
    const auto transfer = _progress.find(id);
    if (!card || !transfer) {
        // A closed card's transfer goes on sending progress: one line says so, not one per message.
        if (!_reportedMissing.contains(id)) {
            _reportedMissing.insert(id);
            logLine(QStringLiteral("FileTransferOverlay: Transfer not found for id: ") + id);
        }
        return;
    }
    card->display(*transfer);
    logLine(QStringLiteral("FileTransferOverlay: Updated progress for %1 - %2%").arg(id).arg(transfer->percentage));
}

// Reached from the close button and from the end of a transfer, so it may run twice for one id;
// the second time take yields null and only the log and placement remain.
void FileTransferOverlay::_remove(const QString &id)
{
    logLine(QStringLiteral("FileTransferOverlay: Removing transfer ") + id);
    if (TransferCard *card = _cards.take(id)) {
        _column->removeWidget(card);
        card->hide();
        // Deferred, because the call may come from a click on this very card's close button.
        card->deleteLater();
    }
    logLine(QStringLiteral("FileTransferOverlay: Active transfers count: %1").arg(_cards.size()));
    _place();
}

void FileTransferOverlay::_applyTheme()
{
    for (TransferCard *card : std::as_const(_cards))
        card->applyTheme(_theme.appliedThemeData());
}

void FileTransferOverlay::_place()
{
    if (_cards.isEmpty()) {
        hide();
        return;
    }
    // Brings the layout up to date now, so that sizeHint counts a card added or removed just
    // before.
    _column->activate();
    const QSize size = sizeHint();
    // Adding the shadow room back puts the card, not the overlay, at the edge margin. In a window
    // 1000 wide, an overlay of 280 + 2 * 10 = 300 starts at 1000 - 16 + 10 - 300 = 694, so its
    // card spans 704 to 984. Below, the last card's gap adds to the margin: it ends 16 + 8 = 24
    // above the window's bottom.
    move(_window->width() - kEdgeMargin + kShadowRoom - size.width(),
         _window->height() - kEdgeMargin + kShadowRoom - size.height());
    show();
    // Keeps the cards above sibling widgets that were created or raised since the last placement.
    raise();
}

bool FileTransferOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent's resize matters here; the event is passed on, so the window still lays
    // itself out.
    if (watched == _window && event->type() == QEvent::Resize)
        _place();
    return QWidget::eventFilter(watched, event);
}
