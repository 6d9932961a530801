/*
 * Runs a content search on the global thread pool and brings its hits to the job's own thread
 * through a mutex-guarded inbox. A single-shot timer drives _deliver, which takes one batch,
 * rearms the timer if more may come and then emits. Inbox and cancel flag are shared pointers, so
 * a search still winding down can outlive the job.
 */
#include "ContentSearchJob.h"

#include <QPointer>
#include <QThreadPool>

ContentSearchJob::ContentSearchJob(const QString &root, const QString &text, const ContentSearch::Options &options,
                                   QObject *parent)
    : QObject(parent), _inbox(std::make_shared<Inbox>()), _cancel(std::make_shared<std::atomic<bool>>(false))
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &ContentSearchJob::_deliver);
    _timer.start(kPollMs);
    // The worker holds only the inbox and the flag, never this object.
    QThreadPool::globalInstance()->start([inbox = _inbox, cancel = _cancel, root, text, options] {
        ContentSearch::searchFiles(
            root, text, options,
            [&inbox](ContentHit hit) {
                const std::lock_guard lock(inbox->mutex);
                inbox->hits.push_back(std::move(hit));
            },
            cancel);
        // searchFiles has joined its workers by now, so no hit can follow done.
        const std::lock_guard lock(inbox->mutex);
        inbox->done = true;
    });
}

ContentSearchJob::~ContentSearchJob()
{
    _cancel->store(true);
}

void ContentSearchJob::cancel()
{
    _cancel->store(true);
    _timer.stop();
    _finished = true;
}

void ContentSearchJob::_deliver()
{
    QList<ContentHit> batch;
    bool more = false;
    bool done = false;
    {
        const std::lock_guard lock(_inbox->mutex);
        while (!_inbox->hits.empty() && batch.size() < kBatchSize) {
            batch.append(std::move(_inbox->hits.front()));
            _inbox->hits.pop_front();
        }
        more = !_inbox->hits.empty();
        // With 20 hits waiting after the end, the first turn hands over 16 and rearms; the second
        // hands over 4 and reports the end.
        done = _inbox->done && !more;
    }
    // A slot may delete this job: nothing but the signals comes after them.
    if (!more && !done)
        _timer.start(kPollMs);
    else if (more)
        _timer.start(0);
    else
        _finished = true;
    const QPointer<ContentSearchJob> self(this);
    if (!batch.isEmpty())
        emit hitsFound(batch);
    if (done && self)
        emit finished();
}
