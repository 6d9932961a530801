#pragma once

#include "core/sync/SyncProtocol.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// The transfers that are running now, in the order they started, with how far each has come.
// The transfer services report into it and the progress cards draw from it, so neither holds the
// other. One process-wide instance; tests may make their own.
class TransferProgress : public QObject {
    Q_OBJECT
public:
    enum class State {
        starting,   // announced; the total may not be known yet
        moving,     // bytes are moving
        confirming, // every byte has moved; waiting for the other side to confirm
    };

    struct Transfer {
        QString id;   // SyncProtocol::transferId of direction and name
        QString name; // the server path as given
        SyncProtocol::Direction direction = SyncProtocol::Direction::upload;
        qint64 done = 0;
        qint64 total = 0; // 0 while unknown
        int percentage = 0;
        State state = State::starting;
    };

    explicit TransferProgress(QObject *parent = nullptr);
    static TransferProgress &instance();

    // Adds a transfer at 0 bytes; one with the same id is restarted in its place.
    void add(const QString &name, const QString &id, SyncProtocol::Direction direction, qint64 total);
    // Bytes done of total. The percentage stays as it was while the total is 0. Unknown ids are ignored.
    void update(const QString &id, qint64 done, qint64 total);
    void markConfirming(const QString &id);
    void remove(const QString &id);

    const QList<Transfer> &transfers() const { return _transfers; }
    std::optional<Transfer> find(const QString &id) const;

signals:
    // A transfer was added, or restarted in its place.
    void added(const QString &id);
    // A transfer's bytes, total or state changed.
    void changed(const QString &id);
    void removed(const QString &id);

private:
    qsizetype _indexOf(const QString &id) const;

    QList<Transfer> _transfers;
};
