#include "TreeWalk.h"

#include "core/util/Error.h"
#include "core/util/FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace TreeWalk {

namespace {

// Texts that keep a path out wherever they stand in it.
const char *const ignoredParts[] = {".git", "node_modules", ".vscode", ".idea"};

bool holdsIgnoredPart(QStringView path)
{
    for (const char *part : ignoredParts)
        if (path.contains(QLatin1String(part)))
            return true;
    return false;
}

// The rules that look at the last component only: temporary and swap files, and ignored names.
bool hasIgnoredName(QStringView name)
{
    static const char *const extensions[] = {".tmp", ".temp", ".swp", ".swo"};
    static const char *const names[] = {".git", "node_modules", ".vscode", ".idea", ".workspace"};
    const QStringView extension = extensionOf(name);
    for (const char *each : extensions)
        if (extension.compare(QLatin1String(each), Qt::CaseInsensitive) == 0)
            return true;
    for (const char *each : names)
        if (name == QLatin1String(each))
            return true;
    return false;
}

// An open folder of the walk. Its listing stays open while folders below it wait to be opened
// relative to it, so no path is resolved again and no link can be slipped in above them.
struct Folder {
    DIR *listing;
    QString prefix; // its path and "/", empty at the top
    dev_t device;
    ino_t inode;
    std::shared_ptr<const Folder> parent;

    Folder(DIR *openListing, QString path, const struct stat &status, std::shared_ptr<const Folder> above)
        : listing(openListing), prefix(std::move(path)), device(status.st_dev), inode(status.st_ino),
          parent(std::move(above))
    {
    }
    ~Folder() { closedir(listing); }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // Whether this folder or one above it is the folder with the given identity.
    bool isOrIsBelow(dev_t otherDevice, ino_t otherInode) const
    {
        for (const Folder *each = this; each; each = each->parent.get())
            if (each->device == otherDevice && each->inode == otherInode)
                return true;
        return false;
    }
};

// A folder found, waiting to be listed.
struct Waiting {
    std::shared_ptr<const Folder> parent;
    QByteArray name;
    QString path;
};

// What one item was found to be, kept until the walk is over.
struct Found {
    QString path;
    struct stat status;
    bool linkOnly;
    bool ignored;
};

// Lists the folders on several threads at once: a shared stack of folders waiting, taken by
// whichever thread is free (the last found first, which keeps few folders open), and the items
// each thread finds kept apart until all are done. The calling thread works too, and helpers
// start only once more than one folder waits, so a small workspace costs no thread.
class Walker {
public:
    explicit Walker(bool followLinks) : _followLinks(followLinks) {}

    // Walks the whole tree below the open folder top, and closes it; yields every item found.
    std::vector<std::vector<Found>> run(int top)
    {
        DIR *listing = fdopendir(top);
        struct stat status;
        if (!listing || fstat(top, &status) != 0) {
            const QString error = failure(QStringLiteral("Cannot list"), QString());
            if (listing)
                closedir(listing);
            else
                ::close(top);
            throw NimbrelError(error);
        }
        _found.resize(maxThreads());
        _topFolder = std::make_shared<const Folder>(listing, QString(), status, nullptr);
        work(0);
        {
            // Only a thread listing a folder starts another; once none is, the helpers are known.
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _busy == 0; });
        }
        for (std::thread &helper : _helpers)
            helper.join();
        if (!_error.isNull())
            throw NimbrelError(_error);
        return std::move(_found);
    }

private:
    static int maxThreads() { return std::clamp(QThread::idealThreadCount(), 1, 16); }

    // Takes folders until none waits and no thread is listing one that may add more.
    void work(int slot)
    {
        std::vector<Found> &found = _found[size_t(slot)];
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return !_waiting.empty() || _topFolder || _busy == 0 || !_error.isNull(); });
            if (!_error.isNull() || (_waiting.empty() && !_topFolder && _busy == 0))
                break;
            std::shared_ptr<const Folder> top = std::move(_topFolder);
            std::optional<Waiting> next;
            if (!top) {
                next = std::move(_waiting.back());
                _waiting.pop_back();
            }
            ++_busy;
            lock.unlock();
            try {
                if (top)
                    list(top, found);
                else
                    open(*next, found);
            } catch (const std::exception &error) {
                lock.lock();
                if (_error.isNull())
                    _error = errorText(error);
                --_busy;
                break;
            }
            next.reset(); // its parent may close now, off the lock
            lock.lock();
            --_busy;
        }
        lock.unlock();
        _wake.notify_all();
    }

    void open(const Waiting &waiting, std::vector<Found> &found)
    {
        const int folder = dirfd(waiting.parent->listing);
        const int child = openat(folder, waiting.name.constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC | (_followLinks ? 0 : O_NOFOLLOW));
        if (child < 0) {
            if (errno == ENOENT)
                return; // removed while the listing ran
            throw NimbrelError(failure(QStringLiteral("Cannot list"), waiting.path));
        }
        struct stat status;
        DIR *listing = fdopendir(child);
        if (!listing || fstat(child, &status) != 0) {
            const QString error = failure(QStringLiteral("Cannot list"), waiting.path);
            if (listing)
                closedir(listing);
            else
                ::close(child);
            throw NimbrelError(error);
        }
        list(std::make_shared<const Folder>(listing, waiting.path + u'/', status, waiting.parent), found);
    }

    void list(const std::shared_ptr<const Folder> &folder, std::vector<Found> &found)
    {
        while (true) {
            errno = 0;
            const dirent *item = readdir(folder->listing);
            if (!item) {
                if (errno != 0)
                    throw NimbrelError(failure(QStringLiteral("Cannot list"), folder->prefix));
                return;
            }
            const char *name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            visit(folder, name, found);
        }
    }

    // The folder's path (prefix) never holds an ignored text, and no such text holds a "/", so
    // the rules need look at the new name only.
    void visit(const std::shared_ptr<const Folder> &folder, const char *name, std::vector<Found> &found)
    {
        const QString &prefix = folder->prefix;
        QString path = joined(prefix, name);
        const QStringView fileName = QStringView(path).mid(prefix.size());
        // Below an ignored text every path holds it too; below an ignored name it need not.
        if (holdsIgnoredPart(fileName))
            return;
        const int fd = dirfd(folder->listing);
        struct stat status;
        bool linkOnly = false;
        if (fstatat(fd, name, &status, _followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            // A broken link (or a loop of links) is described by the link itself.
            if (!_followLinks || (errno != ENOENT && errno != ELOOP) ||
                fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    return; // removed while the listing ran
                throw NimbrelError(failure(QStringLiteral("Cannot read the status of"), path));
            }
            linkOnly = true;
        }
        if (S_ISLNK(status.st_mode))
            linkOnly = true;
        const bool ignored = hasIgnoredName(fileName);
        // A link back to a folder above would list it again and again.
        const bool enter = !linkOnly && S_ISDIR(status.st_mode) && !folder->isOrIsBelow(status.st_dev, status.st_ino);
        if (enter) {
            Waiting waiting{folder, QByteArray(name), path};
            found.push_back(Found{std::move(path), status, linkOnly, ignored});
            push(std::move(waiting));
            return;
        }
        found.push_back(Found{std::move(path), status, linkOnly, ignored});
    }

    void push(Waiting waiting)
    {
        bool spawn = false;
        {
            const std::lock_guard lock(_mutex);
            _waiting.push_back(std::move(waiting));
            spawn = _waiting.size() > 1 && int(_helpers.size()) + 1 < int(_found.size()) && _error.isNull();
            if (spawn) {
                const int slot = int(_helpers.size()) + 1;
                _helpers.emplace_back([this, slot] { work(slot); });
            }
        }
        if (!spawn)
            _wake.notify_one();
    }

    // prefix + name in one allocation where the name is ASCII, as most are.
    static QString joined(const QString &prefix, const char *name)
    {
        const qsizetype length = qsizetype(std::strlen(name));
        if (!std::all_of(name, name + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return prefix + QFile::decodeName(name);
        QString path;
        path.reserve(prefix.size() + length);
        path += prefix;
        path += QLatin1String(name, length);
        return path;
    }

    static QString failure(const QString &what, const QString &path)
    {
        const QString cause = qt_error_string(errno);
        QString shown = path;
        if (shown.endsWith(u'/'))
            shown.chop(1);
        return QStringLiteral("%1 %2: %3").arg(what, shown.isEmpty() ? QStringLiteral(".") : shown, cause);
    }

    bool _followLinks;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::shared_ptr<const Folder> _topFolder; // until a thread lists it
    std::vector<Waiting> _waiting;
    int _busy = 0; // threads listing a folder
    QString _error; // the first failure, which ends the walk
    std::vector<std::thread> _helpers;
    std::vector<std::vector<Found>> _found; // by thread
};

} // namespace

void walk(const QString &folder, bool followLinks, const Visitor &visit)
{
    const int top =
        folder.isEmpty() ? -1 : ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        throw NimbrelError(QStringLiteral("Workspace directory not found: %1").arg(QFileInfo(folder).fileName()));
    for (const std::vector<Found> &found : Walker(followLinks).run(top))
        for (const Found &item : found)
            visit(Item{item.path, item.status, item.linkOnly, item.ignored});
}

bool isIgnored(const QString &relativePath)
{
    return hasIgnoredName(QStringView(relativePath).mid(relativePath.lastIndexOf(u'/') + 1)) ||
           holdsIgnoredPart(relativePath);
}

} // namespace TreeWalk
