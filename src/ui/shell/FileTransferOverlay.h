#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

class AppTheme;
class QVBoxLayout;
class TransferCard;
class TransferProgress;

// The stack of progress cards in the bottom-right corner of the window, one per running transfer
// of a TransferProgress, first started on top. It floats over its parent (the root view) and
// covers only the cards. A card's close button hides that card; the transfer goes on.
class FileTransferOverlay : public QWidget {
    Q_OBJECT
public:
    FileTransferOverlay(TransferProgress &progress, AppTheme &theme, QWidget *window);

    // The card of a transfer id, or null when none is shown.
    QWidget *cardOf(const QString &id) const;

    static constexpr int kEdgeMargin = 16;
    static constexpr int kCardWidth = 280;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _add(const QString &id);
    void _update(const QString &id);
    void _remove(const QString &id);
    void _applyTheme();
    void _place();

    TransferProgress &_progress;
    AppTheme &_theme;
    QWidget *_window;
    QVBoxLayout *_column;
    QHash<QString, TransferCard *> _cards;
    // Transfers whose progress arrived after their card was closed, and was said so once.
    QSet<QString> _reportedMissing;
};
