/*
 * Turns the sync state of a workspace into words, a colour and a tooltip, and paints them as a
 * small chip. The free functions keep no state and take the present time as an argument, so equal
 * input gives equal results. The chip stores what setStatus hands it, and its size, elision and
 * painting all read those stored fields. A timer runs only while a sync is shown and advances the
 * angle at which the ring is drawn.
 */
#include "WorkspaceSyncStatus.h"

#include "ui/theme/WorkspaceIcons.h"
#include "core/sync/FileSyncService.h"

#include <QMouseEvent>
#include <QtMath>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

namespace {
constexpr int kIconSize = 12;
constexpr int kGap = 4;
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 4;
constexpr int kRadius = 12;
// The least of the text a narrow header still shows before eliding the rest.
constexpr int kMinimumTextWidth = 48;

// Each unit counts the whole age, not a remainder: 90 minutes gives minutes 90, hours 1 and days
// 0.
struct Age {
    qint64 minutes;
    qint64 hours;
    qint64 days;
};

Age ageOf(const QDateTime &generatedAt, const QDateTime &now)
{
    // Division in C++ truncates toward zero, as the whole units must.
    const qint64 ms = generatedAt.msecsTo(now);
    return {ms / 60000, ms / 3600000, ms / 86400000};
}
} // namespace

QString WorkspaceSyncStatus::text(bool isSynced, const std::optional<QDateTime> &generatedAt, const QDateTime &now)
{
    if (!isSynced)
        return QStringLiteral("Not synced");
    if (!generatedAt)
        return QStringLiteral("Sync status unknown");
    const Age age = ageOf(*generatedAt, now);
    // A generatedAt later than now gives zero or a negative number of minutes and ends here too.
    if (age.minutes < 1)
        return QStringLiteral("Just synced");
    // The tests climb from the smallest unit, so each relies on the one before having failed: 59
    // min 59 s reads "59m ago", 60 min "1h ago", 47 h "1d ago".
    if (age.minutes < 60)
        return QString::number(age.minutes) + QStringLiteral("m ago");
    if (age.hours < 24)
        return QString::number(age.hours) + QStringLiteral("h ago");
    return QString::number(age.days) + QStringLiteral("d ago");
}

WorkspaceSyncStatus::Shown WorkspaceSyncStatus::shown(const SyncStatus &status, bool syncingHere,
                                                      const std::optional<QDateTime> &generatedAt, const QDateTime &now)
{
    using State = SyncStatus::State;
    // A case that breaks out of the switch ends in the blue syncing result below it.
    switch (status.state) {
    case State::offline:
        return {status.text(), kAmber,
                QStringLiteral("The server cannot be reached (%1); the changes are sent when it is back")
                    .arg(status.failure),
                syncingHere};
    case State::failed: return {status.text(), kRed, status.text(), syncingHere};
    case State::syncing: break;
    case State::synced:
        if (status.waiting > 0 || syncingHere)
            break; // changes wait to be sent
        // With no time given, text() yields "Sync status unknown".
        if (!generatedAt)
            return {text(true, generatedAt, now), kGrey, QStringLiteral("Not compared with the server yet"), false};
        return {QStringLiteral("Synced"), kGreen,
                QStringLiteral("In step with the server (%1)").arg(text(true, generatedAt, now)), false};
    }
    // Worded from a fresh syncing status, because the one passed in may still be in the synced
    // state here.
    return {SyncStatus{State::syncing, 0, {}}.text(), kBlue, QStringLiteral("Bringing the workspace into step with the server"),
            true};
}

SyncStatusChip::SyncStatusChip(QWidget *parent) : QWidget(parent), _spinner(new QTimer(this))
{
    setObjectName(QStringLiteral("syncStatusChip"));
    setCursor(Qt::PointingHandCursor);
    // Narrower than its text when the header has no more room: the text is elided then.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    _spinner->setInterval(40);
    connect(_spinner, &QTimer::timeout, this, [this] {
        // 18 degrees every 40 ms makes 20 steps, so a full turn takes 800 ms.
        _spinnerAngle = (_spinnerAngle + 18) % 360;
        update();
    });
}

void SyncStatusChip::setStatus(const QString &text, const QColor &colour, bool isSyncing)
{
    if (text == _text && colour == _colour && isSyncing == _isSyncing)
        return;
    const bool resized = text != _text;
    _text = text;
    _colour = colour;
    _isSyncing = isSyncing;
    // Starting a running QTimer again would restart its interval, so a change of text alone leaves
    // it be and the ring turns evenly.
    if (_isSyncing && !_spinner->isActive())
        _spinner->start();
    else if (!_isSyncing)
        _spinner->stop();
    // Of the three values only the text enters sizeHint.
    if (resized)
        updateGeometry();
    update();
}

QFont SyncStatusChip::_textFont() const
{
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(QFont::Medium);
    return f;
}

QSize SyncStatusChip::sizeHint() const
{
    const QFontMetricsF metrics(_textFont());
    // The taller of icon and text line decides: a line of 13.2 pixels gives 14 + 2 * 4 = 22.
    const int height = qMax(kIconSize, qCeil(metrics.height())) + 2 * kPaddingY;
    // Rounded up: a text a fraction of a pixel wider than its room would be elided.
    return {kPaddingX + kIconSize + kGap + qCeil(metrics.horizontalAdvance(_text)) + 1 + kPaddingX, height};
}

QSize SyncStatusChip::minimumSizeHint() const
{
    const QSize full = sizeHint();
    // At most 8 + 12 + 4 + 48 + 8 = 80 pixels; a chip with a shorter text keeps its full width as
    // the minimum.
    return {std::min(full.width(), kPaddingX + kIconSize + kGap + kMinimumTextWidth + kPaddingX), full.height()};
}

QString SyncStatusChip::shownText() const
{
    const int room = width() - kPaddingX - kIconSize - kGap - kPaddingX;
    return QFontMetrics(_textFont()).elidedText(_text, Qt::ElideRight, room);
}

void SyncStatusChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the 1 pixel border on whole pixels, so it is drawn sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = _colour;
    fill.setAlphaF(0.2f);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(_colour, 1));
    painter.drawPath(shape);

    const QRect icon(kPaddingX, (height() - kIconSize) / 2, kIconSize, kIconSize);
    if (_isSyncing) {
        // A ring segment that turns: the circular progress indicator, stroke 2.
        painter.setPen(QPen(_colour, 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, counter-clockwise when positive, so the
        // negated angle turns the ring clockwise. The arc spans three quarters of a circle.
        painter.drawArc(QRectF(icon).adjusted(1, 1, -1, -1), -_spinnerAngle * 16, 270 * 16);
    } else {
        painter.drawPixmap(icon, workspaceIcon(QStringLiteral("panel_sync"), kIconSize, _colour, devicePixelRatioF()));
    }

    painter.setFont(_textFont());
    painter.setPen(_colour);
    // QRect::right() is the last column inside the rectangle, 8 + 12 - 1 = 19, so the text starts
    // at 19 + 1 + 4 = 24.
    const QRect textRect(icon.right() + 1 + kGap, 0, width() - icon.right() - 1 - kGap - kPaddingX, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

void SyncStatusChip::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the chip does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    event->accept();
}

void SyncStatusChip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
