#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <optional>

class QTimer;

// How the workspace header words and colours the time of the last sync.
namespace WorkspaceSyncStatus {
// "Not synced", "Sync status unknown", "Just synced", "<m>m ago", "<h>h ago" or "<d>d ago", the
// age (now - generatedAt) taken in whole units truncated toward zero. A time in the future
// counts as just synced.
QString text(bool isSynced, const std::optional<QDateTime> &generatedAt, const QDateTime &now);
// Grey without a time; then green under 5 minutes, light green under an hour, orange under 6
// hours, deep orange under a day, red after.
QColor colour(bool isSynced, const std::optional<QDateTime> &generatedAt, const QDateTime &now);

inline const QColor kGrey{0x9E, 0x9E, 0x9E};
inline const QColor kGreen{0x4C, 0xAF, 0x50};
inline const QColor kLightGreen{0x8B, 0xC3, 0x4A};
inline const QColor kOrange{0xFF, 0x98, 0x00};
inline const QColor kDeepOrange{0xFF, 0x57, 0x22};
inline const QColor kRed{0xF4, 0x43, 0x36};
} // namespace WorkspaceSyncStatus

// The small rounded box in the workspace header that shows the sync status: the status colour
// at 20 % as fill and as border, a sync icon (a turning ring while a sync runs) and the text.
class SyncStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit SyncStatusChip(QWidget *parent = nullptr);

    void setStatus(const QString &text, const QColor &colour, bool isSyncing);
    QString text() const { return _text; }
    QColor colour() const { return _colour; }
    bool isSyncing() const { return _isSyncing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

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
