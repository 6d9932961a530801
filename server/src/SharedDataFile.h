#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <sys/types.h>

// A file of the data folder that the serving process and the user commands both write: each
// process reads it again when another one replaced it, and every read-modify-write holds a lock
// file next to it, so that no change is lost between two writers.
class SharedDataFile {
public:
    explicit SharedDataFile(const QString &path);

    const QString &path() const { return _path; }
    // Whether the file differs from the one last marked seen (always true before the first mark).
    // One stat call, so it may run on every request.
    bool changedSinceSeen() const;
    // Remembers the file as it is now as seen.
    void markSeen();
    // Holds "<path>.lock" until the result goes. Throws NimbrelError when another process keeps
    // it longer than a few seconds.
    std::unique_ptr<QLockFile> lock() const;

private:
    // Which file stands at the path: a replacement by rename is a new inode even when its size
    // and time (which the file system keeps coarsely) are the same.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp currentStamp() const;

    QString _path;
    Stamp _seen;
    bool _hasSeen = false;
};
