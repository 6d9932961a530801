#include "WorkerThread.h"

namespace {
// One thread keeps the order. It stays between bursts of saves, and at exit the pool waits for a
// write in flight.
struct DiskThread : QThreadPool {
    DiskThread()
    {
        setMaxThreadCount(1);
        setExpiryTimeout(-1);
    }
};
} // namespace

QThreadPool *workerthread_detail::diskThread()
{
    static DiskThread pool;
    return &pool;
}

void waitForDiskThread()
{
    workerthread_detail::diskThread()->waitForDone();
}
