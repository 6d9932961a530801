/*
 * Keeps the list of running transfers and announces changes to it by signal. Each operation finds
 * its entry by id with a linear search, and an id occurs at most once because a repeated add
 * overwrites the entry. Signals go out after the list has changed, so a directly connected slot
 * that calls find sees the new state, and nothing once removed arrives.
 */
#include "TransferProgress.h"

#include "core/util/Log.h"

#include <cmath>

TransferProgress::TransferProgress(QObject *parent) : QObject(parent) {}

TransferProgress &TransferProgress::instance()
{
    static TransferProgress progress;
    return progress;
}

qsizetype TransferProgress::_indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < _transfers.size(); ++i)
        if (_transfers[i].id == id)
            return i;
    return -1;
}

std::optional<TransferProgress::Transfer> TransferProgress::find(const QString &id) const
{
    const qsizetype index = _indexOf(id);
    if (index < 0)
        return std::nullopt;
    // A copy: it outlives removal of the entry but does not follow later updates.
    return _transfers[index];
}

void TransferProgress::add(const QString &name, const QString &id, SyncProtocol::Direction direction, qint64 total)
{
    const QString type = direction == SyncProtocol::Direction::upload ? QStringLiteral("upload")
                                                                       : QStringLiteral("download");
    logLine(QStringLiteral("FileTransferOverlayController: addTransfer called - %1 %2").arg(type, name));
    // Starting from a fresh object resets bytes, percentage and state when the id is already
    // listed.
    Transfer transfer;
    transfer.id = id;
    transfer.name = name;
    transfer.direction = direction;
    transfer.total = total;
    const qsizetype index = _indexOf(id);
    if (index >= 0)
        _transfers[index] = transfer;
    else
        _transfers.append(transfer);
    emit added(id);
}

void TransferProgress::update(const QString &id, qint64 done, qint64 total)
{
    const qsizetype index = _indexOf(id);
    if (index < 0)
        return;
    Transfer &transfer = _transfers[index];
    transfer.done = done;
    transfer.total = total;
    // Guards the division; 2 of 3 bytes gives 66.67, rounded to 67.
    if (total > 0)
        transfer.percentage = int(std::lround(double(done) * 100.0 / double(total)));
    // Only starting advances, so a late byte count cannot pull a confirming transfer back to
    // moving.
    if (transfer.state == State::starting)
        transfer.state = State::moving;
    emit changed(id);
}

void TransferProgress::markConfirming(const QString &id)
{
    const qsizetype index = _indexOf(id);
    // Repeated calls emit nothing further.
    if (index < 0 || _transfers[index].state == State::confirming)
        return;
    _transfers[index].state = State::confirming;
    emit changed(id);
}

void TransferProgress::remove(const QString &id)
{
    logLine(QStringLiteral("FileTransferOverlayController: removeTransfer called - ") + id);
    const qsizetype index = _indexOf(id);
    if (index < 0)
        return;
    _transfers.removeAt(index);
    emit removed(id);
}
