#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <optional>

class QTimer;
struct SyncStatus;

// How the workspace header words and colours where a synced workspace stands with the server.
namespace WorkspaceSyncStatus {
// "Not synced", "Sync status unknown", "Just synced", "<m>m ago", "<h>h ago" or "<d>d ago", the
// age (now - generatedAt) taken in whole units truncated toward zero. A time in the future
// counts as just synced.
QString text(bool isSynced, const std::optional<QDateTime> &generatedAt, const QDateTime &now);

// What the chip shows.
struct Shown {
    QString text;
    QColor colour;
    QString toolTip;
    bool turning = false; // the progress ring instead of the sync icon
};
// The chip of a synced workspace: the engine's status, never "Synced" while changes wait or the
// last one failed. Green only when in step (the time of the last agreement in the tooltip), blue
// while syncing, amber while offline, red when failed, grey while nothing is known.
// syncingHere: a sync started from the header runs.
Shown shown(const SyncStatus &status, bool syncingHere, const std::optional<QDateTime> &generatedAt,
            const QDateTime &now);

inline const QColor kGrey{0x9E, 0x9E, 0x9E};
inline const QColor kGreen{0x4C, 0xAF, 0x50};
inline const QColor kBlue{0x21, 0x96, 0xF3};
inline const QColor kAmber{0xFF, 0xA0, 0x00};
inline const QColor kRed{0xF4, 0x43, 0x36};
} // namespace WorkspaceSyncStatus

// The small rounded box in the workspace header that shows the sync status: the status colour
// at 20 % as fill and as border, a sync icon (a turning ring while a sync runs) and the text,
// elided when the header is too narrow for it.
class SyncStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit SyncStatusChip(QWidget *parent = nullptr);

    void setStatus(const QString &text, const QColor &colour, bool isSyncing);
    QString text() const { return _text; }
    // The text as drawn: elided to the room the chip has.
    QString shownText() const;
    QColor colour() const { return _colour; }
    bool isSyncing() const { return _isSyncing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Fires when the chip is tapped.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont _textFont() const;

    QString _text;
    QColor _colour = WorkspaceSyncStatus::kGrey;
    bool _isSyncing = false;
    int _spinnerAngle = 0;
    QTimer *_spinner;
};
