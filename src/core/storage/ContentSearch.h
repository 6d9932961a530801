#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

// A file whose text holds the search text, with the first line where it does.
struct ContentHit {
    // Path inside the searched folder, components joined with "/".
    QString relativePath;
    // The matching line without the spaces around it; a long line is cut to a window around the
    // match, marked with "…" where it was cut.
    QString line;
    // Where the match stands in line, in UTF-16 code units.
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;
    // 1 for the first line of the file.
    int lineNumber = 0;
};

// A search text prepared for searching raw file bytes (UTF-8). Case-sensitive texts use memmem;
// case-insensitive ASCII texts look for both cases of their rarest byte with memchr and compare
// the rest folded; a case-insensitive text with other characters is compared on decoded text
// with full case folding.
class ContentMatcher {
public:
    explicit ContentMatcher(const QString &needle, Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive);

    bool isEmpty() const { return _needle.isEmpty(); }
    // The first line of text (a file's bytes, UTF-8) that holds the needle.
    std::optional<ContentHit> firstMatch(std::string_view text) const;

private:
    enum class Mode { exact, asciiFolded, unicodeFolded };
    // Byte offset of the first match in text, or -1.
    qsizetype _findBytes(std::string_view text) const;
    std::optional<ContentHit> _firstMatchDecoded(std::string_view text) const;

    Mode _mode;
    QString _text;     // as given, for the decoded comparison
    QByteArray _needle; // UTF-8; lower case for the ASCII-folded comparison
    qsizetype _anchor = 0; // index of the rarest needle byte, looked for first
};

// Search inside the files of a folder tree: every Markdown, text, note stream and ".test" file
// below the root (see FileType) whose text holds the search text. Files are read with plain
// reads into a buffer each worker keeps, on a few worker threads at once; files that look binary
// (a NUL byte near the start) or exceed maxFileSize are skipped. Links to folders are not
// followed, so a loop of links can't trap the walk.
namespace ContentSearch {
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct Options {
    Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive;
    // Whether folders named ".config" are searched, as the tree shows them.
    bool showConfigFiles = false;
    // Leaves out files whose name holds the search text: the name search shows those already.
    bool skipNameMatches = false;
    qint64 maxFileSize = 16 * 1024 * 1024;
    // Stops after this many hits; 0 for no limit.
    int maxHits = 0;
    // Worker threads that read and search files; 0 for one per core.
    int threads = 0;
};

// Whether a file's contents are searched, by its name's kind.
bool isSearchable(const QString &fileName);

// Searches the tree below root and calls onHit for every hit, from worker threads, in no fixed
// order. Returns false when cancelled (cancel set) before the end.
bool searchFiles(const QString &root, const QString &text, const Options &options,
                 const std::function<void(ContentHit)> &onHit, const CancelFlag &cancel = {});
} // namespace ContentSearch
