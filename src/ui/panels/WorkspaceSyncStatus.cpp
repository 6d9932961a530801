#include "WorkspaceSyncStatus.h"

#include "panels/WorkspaceIcons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {
constexpr int kIconSize = 12;
constexpr int kGap = 4;
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 4;
constexpr int kRadius = 12;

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
    if (age.minutes < 1)
        return QStringLiteral("Just synced");
    if (age.minutes < 60)
        return QString::number(age.minutes) + QStringLiteral("m ago");
    if (age.hours < 24)
        return QString::number(age.hours) + QStringLiteral("h ago");
    return QString::number(age.days) + QStringLiteral("d ago");
}

QColor WorkspaceSyncStatus::colour(bool isSynced, const std::optional<QDateTime> &generatedAt, const QDateTime &now)
{
    if (!isSynced || !generatedAt)
        return kGrey;
    const Age age = ageOf(*generatedAt, now);
    if (age.minutes < 5)
        return kGreen;
    if (age.hours < 1)
        return kLightGreen;
    if (age.hours < 6)
        return kOrange;
    if (age.days < 1)
        return kDeepOrange;
    return kRed;
}

SyncStatusChip::SyncStatusChip(QWidget *parent) : QWidget(parent), _spinner(new QTimer(this))
{
    setObjectName(QStringLiteral("syncStatusChip"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _spinner->setInterval(40);
    connect(_spinner, &QTimer::timeout, this, [this] {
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
    if (_isSyncing && !_spinner->isActive())
        _spinner->start();
    else if (!_isSyncing)
        _spinner->stop();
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
    const QFontMetrics metrics(_textFont());
    const int height = qMax(kIconSize, metrics.height()) + 2 * kPaddingY;
    return {kPaddingX + kIconSize + kGap + metrics.horizontalAdvance(_text) + kPaddingX, height};
}

void SyncStatusChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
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
        painter.drawArc(QRectF(icon).adjusted(1, 1, -1, -1), -_spinnerAngle * 16, 270 * 16);
    } else {
        painter.drawPixmap(icon, workspaceIcon(QStringLiteral("panel_sync"), kIconSize, _colour, devicePixelRatioF()));
    }

    painter.setFont(_textFont());
    painter.setPen(_colour);
    const QRect textRect(icon.right() + 1 + kGap, 0, width() - icon.right() - 1 - kGap - kPaddingX, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, _text);
}

void SyncStatusChip::mouseReleaseEvent(QMouseEvent *event)
{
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
