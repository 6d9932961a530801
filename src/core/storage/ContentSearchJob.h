#pragma once

#include "core/storage/ContentSearch.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>

// Runs one content search off the UI thread and hands its hits to the thread that started it in
// small batches, one batch per turn of its event loop, so that showing them never holds that
// thread up for long however many files match. Deleting the job (or cancel) stops the search
// within a file or so.
class ContentSearchJob : public QObject {
    Q_OBJECT
public:
    // Hits handed over at once, at most.
    static constexpr int kBatchSize = 16;
    // How often a running search is asked for new hits.
    static constexpr int kPollMs = 10;

    ContentSearchJob(const QString &root, const QString &text, const ContentSearch::Options &options,
                     QObject *parent = nullptr);
    ~ContentSearchJob() override;

    void cancel();
    // True once every hit has been handed over (or the job was cancelled).
    bool isFinished() const { return _finished; }

signals:
    // Fires with the next batch of hits, in no fixed order.
    void hitsFound(const QList<ContentHit> &hits);
    // Fires once, after the last batch of a search that ran to its end.
    void finished();

private:
    // What the worker threads and this job share; it outlives the job while a search winds down.
    struct Inbox {
        std::mutex mutex;
        std::deque<ContentHit> hits;
        bool done = false;
    };

    void _deliver();

    std::shared_ptr<Inbox> _inbox;
    ContentSearch::CancelFlag _cancel;
    QTimer _timer;
    bool _finished = false;
};
