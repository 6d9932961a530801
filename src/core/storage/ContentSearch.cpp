/*
 * Finds, for the searchable files below a folder, the first line that holds a text, and reports it
 * as a hit. searchFiles builds one Search, whose run starts worker threads, walks the tree on the
 * calling thread and feeds the paths it finds through a WorkQueue. A worker reads each claimed
 * file into its own buffer, has the shared, read-only ContentMatcher look through the bytes and
 * calls onHit itself. The threads share the queue, the hit counter and the cancel flag. The walk
 * has to end with finishWalk, because workers sleep in claim until more paths or that signal
 * arrive.
 */
#include "ContentSearch.h"

#include "core/storage/FileType.h"
#include "core/storage/TreeSearch.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A line longer than this is shown as a window around its match.
constexpr qsizetype kMaxLineLength = 160;
// Of a 160-unit window, 40 go before the match, which leaves 120 for the match and the text after
// it.
constexpr qsizetype kContextBefore = 40;
// A NUL byte in this many first bytes marks a file as binary, as grep decides.
constexpr size_t kBinaryProbe = 8192;
// Also tells _read where a file ends: a read that returns less than this is taken as the last one.
constexpr size_t kReadChunk = 64 * 1024;
// Paths a worker takes from the queue at a time.
constexpr size_t kClaim = 32;

// Folds A to Z only, so the bytes from 0x80 up that make up multi-byte UTF-8 characters pass
// unchanged.
constexpr unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// How common a byte is in text, higher for rarer: letters by their English frequency, spaces
// and line ends the most common, everything else in between.
int rarity(unsigned char c)
{
    // The rank is the position in this string: a space gives 0, "e" 1 and "z" 26.
    static constexpr std::string_view kByFrequency = " etaoinshrdlcumwfgypbvkjxqz";
    if (c == '\n' || c == '\r' || c == '\t')
        return 0;
    const size_t rank = kByFrequency.find(char(asciiLower(c)));
    // Digits, punctuation and non-ASCII bytes are not in the list and get 14, the rank of "m": a
    // digit is preferred to "e" as anchor but loses to "w" with 15.
    return rank == std::string_view::npos ? 14 : int(rank);
}

// The line as shown under a hit: spaces around it removed, and a long one cut to a window
// around the match.
ContentHit hitFromLine(QStringView line, qsizetype start, qsizetype length, int lineNumber)
{
    // Trimming stops at the match on both sides, so a search text with spaces at its ends keeps
    // them and matchStart can't become negative.
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < start && line.at(begin).isSpace())
        ++begin;
    while (end > start + length && line.at(end - 1).isSpace())
        --end;
    ContentHit hit;
    hit.lineNumber = lineNumber;
    hit.matchLength = length;
    if (end - begin <= kMaxLineLength) {
        hit.line = line.mid(begin, end - begin).toString();
        hit.matchStart = start - begin;
        return hit;
    }
    // For a line of 300 with no spaces at its ends and a match of 5 at 100, the window runs from
    // 60 to 220. The second bound, start + length, stretches the window for a match longer than
    // the limit, so a match is never cut.
    const qsizetype windowStart = std::max(begin, start - kContextBefore);
    const qsizetype windowEnd = std::min(end, std::max(windowStart + kMaxLineLength, start + length));
    if (windowStart > begin)
        hit.line = QStringLiteral("…");
    // At this point hit.line holds the leading "…" or nothing, so its size is the shift the mark
    // causes: in the example above, 1 + 100 - 60 = 41.
    hit.matchStart = hit.line.size() + start - windowStart;
    hit.line += line.mid(windowStart, windowEnd - windowStart);
    if (windowEnd < end)
        hit.line += QStringLiteral("…");
    return hit;
}

// The hit for a match at byte offset at (length bytes) of text.
ContentHit hitAtByte(std::string_view text, size_t at, size_t length)
{
    size_t lineStart = at;
    while (lineStart > 0 && text[lineStart - 1] != '\n')
        --lineStart;
    // Looked for only behind the match, so a search text that itself holds a line break still lies
    // whole within the line.
    const size_t newline = text.find('\n', at + length);
    const size_t lineEnd = newline == std::string_view::npos ? text.size() : newline;
    const int lineNumber = 1 + int(std::count(text.begin(), text.begin() + qsizetype(lineStart), '\n'));
    // Decoding the three pieces apart turns byte offsets into UTF-16 ones: an "é" before the match
    // takes two bytes but adds one to prefix.size(), which becomes the match start.
    const QString prefix = QString::fromUtf8(text.data() + lineStart, qsizetype(at - lineStart));
    const QString match = QString::fromUtf8(text.data() + at, qsizetype(length));
    const QString rest = QString::fromUtf8(text.data() + at + length, qsizetype(lineEnd - at - length));
    return hitFromLine(QString(prefix + match + rest), prefix.size(), match.size(), lineNumber);
}
} // namespace

ContentMatcher::ContentMatcher(const QString &needle, Qt::CaseSensitivity sensitivity) : _text(needle)
{
    _needle = needle.toUtf8();
    // Folding byte by byte works for ASCII only; one other character in the search text sends a
    // case-insensitive search to the slower decoded comparison.
    const bool ascii = std::all_of(_needle.cbegin(), _needle.cend(), [](char c) { return (unsigned char)c < 0x80; });
    if (sensitivity == Qt::CaseSensitive)
        _mode = Mode::exact;
    else if (ascii)
        _mode = Mode::asciiFolded;
    else
        _mode = Mode::unicodeFolded;
    if (_mode == Mode::asciiFolded) {
        for (char &c : _needle)
            c = char(asciiLower((unsigned char)c));
        // Strictly greater, so the first of equally rare bytes stays the anchor. For "quiz" the
        // ranks are 25, 13, 5 and 26, which makes the "z" at index 3 the anchor. An empty or
        // one-byte needle leaves it at 0.
        for (qsizetype i = 1; i < _needle.size(); ++i)
            if (rarity((unsigned char)_needle[i]) > rarity((unsigned char)_needle[_anchor]))
                _anchor = i;
    }
}

// Serves the exact and ASCII-folded modes; firstMatch keeps the Unicode one away, whose needle is
// not folded.
qsizetype ContentMatcher::_findBytes(std::string_view text) const
{
    const size_t m = size_t(_needle.size());
    // Besides ending early, this keeps the unsigned text.size() - m further down from wrapping
    // around.
    if (m == 0 || text.size() < m)
        return -1;
    if (_mode == Mode::exact) {
        const void *found = memmem(text.data(), text.size(), _needle.constData(), m);
        return found ? static_cast<const char *>(found) - text.data() : -1;
    }
    // Both cases of the anchor byte, each found with memchr; a candidate is checked whole.
    const auto *needle = reinterpret_cast<const unsigned char *>(_needle.constData());
    const size_t anchor = size_t(_anchor);
    const char lower = char(needle[anchor]);
    const char upper = (lower >= 'a' && lower <= 'z') ? char(lower - ('a' - 'A')) : lower;
    const char *base = text.data();
    // The scan covers only places where the whole needle fits around the anchor. With 10 bytes of
    // text, a needle of 4 and anchor 3, it runs from offset 3 up to but not including 10, which
    // are the starts 0 to 6.
    const char *from = base + anchor;
    const char *const end = base + (text.size() - m) + anchor + 1; // one past the last anchor place
    const auto next = [&end](const char *at, char c) -> const char * {
        return at < end ? static_cast<const char *>(memchr(at, c, size_t(end - at))) : nullptr;
    };
    // Each pointer holds the next place of its own case and moves on only once that place has been
    // tried, so a case that is rare in the text is not scanned for again at every candidate.
    // Taking the lower pointer first makes the result the leftmost match.
    const char *nextLower = next(from, lower);
    const char *nextUpper = upper == lower ? nullptr : next(from, upper);
    while (nextLower || nextUpper) {
        const char *candidate = !nextUpper ? nextLower : !nextLower ? nextUpper : std::min(nextLower, nextUpper);
        const auto *start = reinterpret_cast<const unsigned char *>(candidate - anchor);
        size_t i = 0;
        while (i < m && asciiLower(start[i]) == needle[i])
            ++i;
        if (i == m)
            return candidate - anchor - base;
        if (candidate == nextLower)
            nextLower = next(candidate + 1, lower);
        if (candidate == nextUpper)
            nextUpper = next(candidate + 1, upper);
    }
    return -1;
}

std::optional<ContentHit> ContentMatcher::_firstMatchDecoded(std::string_view text) const
{
    const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const qsizetype at = decoded.indexOf(_text, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    // A match at 0 is handled apart because lastIndexOf takes a start of -1 as the last character
    // and would search the whole text backwards. Without an earlier line break it returns -1, and
    // the + 1 makes that 0.
    const qsizetype lineStart = at == 0 ? 0 : decoded.lastIndexOf(u'\n', at - 1) + 1;
    qsizetype lineEnd = decoded.indexOf(u'\n', at + _text.size());
    if (lineEnd < 0)
        lineEnd = decoded.size();
    const int lineNumber = 1 + int(QStringView(decoded).left(lineStart).count(u'\n'));
    return hitFromLine(QStringView(decoded).mid(lineStart, lineEnd - lineStart), at - lineStart, _text.size(),
                       lineNumber);
}

std::optional<ContentHit> ContentMatcher::firstMatch(std::string_view text) const
{
    // An empty text would match everywhere; here it matches nothing.
    if (_needle.isEmpty())
        return std::nullopt;
    if (_mode == Mode::unicodeFolded)
        return _firstMatchDecoded(text);
    const qsizetype at = _findBytes(text);
    if (at < 0)
        return std::nullopt;
    return hitAtByte(text, size_t(at), size_t(_needle.size()));
}

namespace {
// Files still to search, filled by the walk and drained by the workers.
struct WorkQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::string> paths;
    // Index of the first path not claimed yet. Claimed ones are moved out but keep their slots, so
    // the index stays right while the walk appends.
    size_t next = 0;
    // Guarded by mutex like the two above; tells a waiting worker that an empty queue is final.
    bool walkDone = false;

    void add(std::vector<std::string> &found)
    {
        if (found.empty())
            return;
        {
            const std::lock_guard lock(mutex);
            for (std::string &path : found)
                paths.push_back(std::move(path));
        }
        found.clear();
        ready.notify_all();
    }

    void finishWalk()
    {
        {
            // Set under the lock: otherwise a worker that has just checked the condition but is
            // not asleep yet could miss the notification and wait forever, and run would never
            // finish joining.
            const std::lock_guard lock(mutex);
            walkDone = true;
        }
        ready.notify_all();
    }

    // Moves up to kClaim paths into claimed; false once the walk is done and nothing is left.
    bool claim(std::vector<std::string> &claimed)
    {
        claimed.clear();
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return next < paths.size() || walkDone; });
        // With 70 paths queued and the walk done, successive calls give 32, 32 and 6 paths, then
        // false.
        const size_t end = std::min(paths.size(), next + kClaim);
        for (; next < end; ++next)
            claimed.push_back(std::move(paths[next]));
        return !claimed.empty();
    }
};

// Good for one run: walkDone and the hit counter are not reset. The workers use this object
// directly, which holds because run joins them before it returns.
class Search {
public:
    Search(const QString &root, const QString &text, const ContentSearch::Options &options,
           const std::function<void(ContentHit)> &onHit, const ContentSearch::CancelFlag &cancel)
        : _root(QFile::encodeName(QDir::cleanPath(root))), _matcher(text, options.sensitivity), _lowerText(text.toLower()),
          _options(options), _onHit(onHit), _cancel(cancel)
    {
    }

    bool run()
    {
        if (_matcher.isEmpty())
            return true;
        const int threads = _options.threads > 0 ? _options.threads : std::max(1, QThread::idealThreadCount());
        std::vector<std::thread> workers;
        workers.reserve(size_t(threads));
        // Started before the walk, so the first files are searched while later folders are still
        // being listed.
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([this] { _work(); });
        std::vector<std::string> found;
        _walk(_root.toStdString(), found);
        // Hands over the last paths, which may be too few for _walk to have queued them, before
        // finishWalk declares the queue complete.
        _queue.add(found);
        _queue.finishWalk();
        // The walking thread lends a hand with what is left.
        _work();
        for (std::thread &worker : workers)
            worker.join();
        // Reaching maxHits still counts as a finished search; only the cancel flag makes this
        // false.
        return !_stopped();
    }

private:
    // A null flag means a search that can't be cancelled. Relaxed order is enough, since no other
    // data is published through the flag.
    bool _stopped() const { return _cancel && _cancel->load(std::memory_order_relaxed); }
    bool _full() const { return _options.maxHits > 0 && _hits.load(std::memory_order_relaxed) >= _options.maxHits; }

    void _walk(const std::string &folder, std::vector<std::string> &found)
    {
        if (_stopped() || _full())
            return;
        DIR *dir = opendir(folder.c_str());
        if (!dir)
            return; // a folder that can't be listed holds no hits
        const int fd = dirfd(dir);
        // Subfolders are collected first and entered after closedir, so only one folder is open at
        // a time however deep the tree goes.
        std::vector<std::string> subfolders;
        while (const dirent *item = readdir(dir)) {
            const char *name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            bool isFolder = item->d_type == DT_DIR;
            bool isFile = item->d_type == DT_REG;
            // Some file systems leave the type unknown, and a link's own type says nothing about
            // its target; only these cases cost a stat call. With flags 0 fstatat follows links,
            // so a broken one fails and is skipped.
            if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK) {
                struct stat target;
                if (fstatat(fd, name, &target, 0) != 0)
                    continue;
                // Links to folders are not followed; links to files are read.
                isFolder = S_ISDIR(target.st_mode) && item->d_type == DT_UNKNOWN;
                isFile = S_ISREG(target.st_mode);
            }
            if (isFolder) {
                if (_options.showConfigFiles || std::strcmp(name, ".config") != 0)
                    subfolders.push_back(folder + '/' + name);
            } else if (isFile && _isSearchable(name)) {
                found.push_back(folder + '/' + name);
            }
        }
        closedir(dir);
        // Checked once per folder: a folder with many files makes one large batch, while the files
        // of small folders are carried on in found until there are enough.
        if (found.size() >= kClaim)
            _queue.add(found);
        for (const std::string &subfolder : subfolders)
            _walk(subfolder, found);
    }

    // ContentSearch::isSearchable by the name's extension, remembered per extension: the walk
    // asks for every file.
    bool _isSearchable(const char *name)
    {
        const char *dot = std::strrchr(name, '.');
        if (!dot || dot == name)
            return false; // no extension: a kind of its own, never searched
        // The answer for the first file of an extension serves all later ones, so this holds only
        // while ContentSearch::isSearchable decides by the extension alone. The key keeps its
        // case: ".MD" and ".md" are asked for separately.
        const std::string extension = dot;
        const auto known = _searchableExtensions.find(extension);
        if (known != _searchableExtensions.end())
            return known->second;
        const bool searchable = ContentSearch::isSearchable(QFile::decodeName(name));
        _searchableExtensions.emplace(extension, searchable);
        return searchable;
    }

    void _work()
    {
        std::vector<std::string> claimed;
        std::string buffer;
        while (_queue.claim(claimed)) {
            for (const std::string &path : claimed) {
                // Leaves the current batch only. The outer loop goes on claiming and dropping
                // batches until the queue is drained, so the worker still ends in the normal way.
                if (_stopped() || _full())
                    break;
                _searchFile(path, buffer);
            }
        }
    }

    // Reads the whole file into buffer and gives its length; none for a file that can't be read
    // or is too large.
    std::optional<size_t> _read(const std::string &path, std::string &buffer) const
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        size_t size = 0;
        bool ok = true;
        // A file of 150,000 bytes takes reads of 65,536, 65,536 and 18,928, the last being short.
        // One of exactly 65,536 needs a second read, which returns 0.
        for (;;) {
            // The buffer only grows, and past the new length it may still hold bytes of an earlier
            // file, so callers must go by the returned length and not by buffer.size().
            if (buffer.size() < size + kReadChunk)
                buffer.resize(size + kReadChunk);
            const ssize_t got = read(fd, buffer.data() + size, kReadChunk);
            if (got < 0) {
                // A signal interrupted the read before it got anything; the same read is tried
                // again.
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            size += size_t(got);
            if (qint64(size) > _options.maxFileSize) {
                ok = false;
                break;
            }
            // A regular file reads short only at its end.
            if (size_t(got) < kReadChunk)
                break;
        }
        close(fd);
        return ok ? std::optional<size_t>(size) : std::nullopt;
    }

    void _searchFile(const std::string &path, std::string &buffer)
    {
        const std::optional<size_t> length = _read(path, buffer);
        if (!length)
            return;
        const std::string_view text(buffer.data(), *length);
        if (memchr(text.data(), 0, std::min(text.size(), kBinaryProbe)))
            return;
        std::optional<ContentHit> hit = _matcher.firstMatch(text);
        if (!hit)
            return;
        // With the root "/a/docs" (7 bytes) the file "/a/docs/x/b.md" is cut after 8 bytes to
        // "x/b.md". The constructor's cleanPath takes off a trailing slash, which this count
        // relies on.
        hit->relativePath = QFile::decodeName(QByteArray(path.data() + _root.size() + 1,
                                                         qsizetype(path.size()) - _root.size() - 1));
        // Comes before the counter below, so a file left out here doesn't use up one of the
        // maxHits.
        if (_options.skipNameMatches &&
            TreeSearch::nameMatches(hit->relativePath.section(u'/', -1), _lowerText))
            return;
        // fetch_add returns the count before adding: with a limit of 3, the threads that get 0, 1
        // and 2 report and the one that gets 3 drops its hit, however they race.
        if (_options.maxHits > 0 && _hits.fetch_add(1) >= _options.maxHits)
            return;
        // Called with no lock held, possibly from several threads at once, so the callback has to
        // guard what it writes to.
        _onHit(std::move(*hit));
    }

    const QByteArray _root;
    const ContentMatcher _matcher;
    const QString _lowerText;
    const ContentSearch::Options _options;
    // Refers to the caller's function, which stays alive because searchFiles returns only after
    // all workers are joined.
    const std::function<void(ContentHit)> &_onHit;
    const ContentSearch::CancelFlag _cancel;
    WorkQueue _queue;
    std::unordered_map<std::string, bool> _searchableExtensions; // used by the walk only
    std::atomic<int> _hits = 0;
};
} // namespace

namespace ContentSearch {
bool isSearchable(const QString &fileName)
{
    switch (FileTypeExtension::fromPath(fileName)) {
    case FileType::markdown:
    case FileType::text:
    case FileType::yaml:
    case FileType::test:
        return true;
    case FileType::image:
    case FileType::video:
    case FileType::unsupported:
        break;
    }
    return false;
}

// Blocks until the tree is searched or the search stops; onHit is not called again after it
// returns.
bool searchFiles(const QString &root, const QString &text, const Options &options,
                 const std::function<void(ContentHit)> &onHit, const CancelFlag &cancel)
{
    Search search(root, text, options, onHit, cancel);
    return search.run();
}
} // namespace ContentSearch
