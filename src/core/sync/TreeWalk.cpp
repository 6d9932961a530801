#include "TreeWalk.h"

#include "util/Error.h"
#include "util/FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

class Walker {
public:
    Walker(bool followLinks, const Visitor &visit) : _followLinks(followLinks), _visit(visit) {}

    // Walks the whole tree below the open folder top, and closes it.
    void run(int top)
    {
        struct stat status;
        if (fstat(top, &status) == 0)
            _open.insert({status.st_dev, status.st_ino});
        walk(top, QString());
    }

private:
    void walk(int folder, const QString &prefix)
    {
        DIR *listing = fdopendir(folder); // owns folder from here on
        if (!listing) {
            const QString error = failure(QStringLiteral("Cannot list"), prefix);
            ::close(folder);
            throw NimbrelError(error);
        }
        struct Closer {
            DIR *listing;
            ~Closer() { closedir(listing); }
        } closer{listing};
        const int fd = dirfd(listing);
        while (true) {
            errno = 0;
            const dirent *item = readdir(listing);
            if (!item) {
                if (errno != 0)
                    throw NimbrelError(failure(QStringLiteral("Cannot list"), prefix));
                return;
            }
            const char *name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            visit(fd, name, prefix);
        }
    }

    // The folder's path (prefix) never holds an ignored text, and no such text holds a "/", so
    // the rules need look at the new name only.
    void visit(int folder, const char *name, const QString &prefix)
    {
        const QString path = joined(prefix, name);
        const QStringView fileName = QStringView(path).mid(prefix.size());
        // Below an ignored text every path holds it too; below an ignored name it need not.
        if (holdsIgnoredPart(fileName))
            return;
        struct stat status;
        bool linkOnly = false;
        if (fstatat(folder, name, &status, _followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            // A broken link (or a loop of links) is described by the link itself.
            if (!_followLinks || (errno != ENOENT && errno != ELOOP) ||
                fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    return; // removed while the listing ran
                throw NimbrelError(failure(QStringLiteral("Cannot read the status of"), path));
            }
            linkOnly = true;
        }
        if (S_ISLNK(status.st_mode))
            linkOnly = true;
        _visit(Item{path, status, linkOnly, hasIgnoredName(fileName)});
        if (linkOnly || !S_ISDIR(status.st_mode))
            return;
        // A link back to a folder above would list it again and again.
        const std::pair<dev_t, ino_t> id{status.st_dev, status.st_ino};
        if (_open.contains(id))
            return;
        const int child = openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (_followLinks ? 0 : O_NOFOLLOW));
        if (child < 0) {
            if (errno == ENOENT)
                return;
            throw NimbrelError(failure(QStringLiteral("Cannot list"), path));
        }
        _open.insert(id);
        walk(child, path + u'/');
        _open.remove(id);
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
        return QStringLiteral("%1 %2: %3").arg(what, path.isEmpty() ? QStringLiteral(".") : path, cause);
    }

    bool _followLinks;
    const Visitor &_visit;
    QSet<std::pair<dev_t, ino_t>> _open; // the folders being listed, from the top down
};

} // namespace

void walk(const QString &folder, bool followLinks, const Visitor &visit)
{
    const int top =
        folder.isEmpty() ? -1 : ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        throw NimbrelError(QStringLiteral("Workspace directory not found: %1").arg(QFileInfo(folder).fileName()));
    Walker(followLinks, visit).run(top);
}

bool isIgnored(const QString &relativePath)
{
    return hasIgnoredName(QStringView(relativePath).mid(relativePath.lastIndexOf(u'/') + 1)) ||
           holdsIgnoredPart(relativePath);
}

} // namespace TreeWalk
