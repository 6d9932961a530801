#pragma once

#include "core/util/WorkerThread.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Watches the one file open in an editor and tells when another program changed or deleted
// it. Our own saves are not reported: content this process wrote last (see OwnWrites) and
// content that equals what was on disk before are no change. The file is read off the UI
// thread when a change is seen. Replacing the file through a rename (as most editors save)
// is followed: the folder is watched too.
class OpenFileWatch : public QObject {
    Q_OBJECT
public:
    // The quiet period that gathers the steps of one save into one check.
    static constexpr int kCoalesceMs = 150;

    // What a check finds on disk (read on a worker thread).
    struct DiskState;

    explicit OpenFileWatch(QObject *parent = nullptr);
    ~OpenFileWatch() override;

    // Watches file from now on (an empty path watches nothing); what it holds now is the
    // known content.
    void setFile(const QString &file);
    // The content the file held at setFile has been read; changes count from then on.
    bool knowsContent() const { return _known; }

signals:
    // Fires when the file holds content other than the known one and not written by us; with
    // that content.
    void changedOnDisk(const QByteArray &content);
    // Fires once when the file is gone; should it come back, it fires changedOnDisk.
    void removedOnDisk();

private:
    void _rewatch();
    void _check();
    QCoro::Task<> _checkNow();
    void _apply(const DiskState &state);

    QFileSystemWatcher _watcher;
    QTimer _quiet;
    QString _file;
    bool _known = false;
    bool _exists = false;
    QByteArray _digest;
    // The result of an older check, or of a check of an older file, is dropped.
    LatestOnly _checks;
};
