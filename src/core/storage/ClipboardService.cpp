/*
 * Carries file descriptions through the clipboard as plain text. Copying describes one entry as a
 * compact JSON object. Reading first looks for such an object and then for lines that look like
 * paths, which it wraps in an object of its own, so that entriesOf can turn either form into a
 * list. The parsing sits in static functions that take a text and need no clipboard; the member
 * functions feed them the current one.
 */
#include "ClipboardService.h"

#include "core/util/Error.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>

#include <chrono>
#include <filesystem>

namespace {
QClipboard *clipboard()
{
    // The cast gives null when there is no application object or it is not a GUI one. Reading then
    // sees an empty text, and copyFile throws.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app ? QGuiApplication::clipboard() : nullptr;
}

// An entry's modification time as the clipboard form writes it: local date and time with
// milliseconds, and the microseconds after them when they are not zero. QFileInfo keeps only
// milliseconds, so the file system's own time is read.
QString modifiedText(const QString &path)
{
    std::error_code error;
    const auto written = std::filesystem::last_write_time(std::filesystem::path(path.toStdU16String()), error);
    if (error)
        throw NimbrelError(QStringLiteral("Cannot read the modification time of %1: %2")
                               .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(error.message())));
    using namespace std::chrono;
    // The file clock may count from another epoch, so the time is moved to the system clock, which
    // counts from 1970.
    const qint64 micros = duration_cast<microseconds>(file_clock::to_sys(written).time_since_epoch()).count();
    // Floored, so a time before 1970 keeps its digits in order.
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    // Lies between 0 and 999 thanks to the flooring: 1234567 gives 1234 and 567, and -1 gives -1
    // and 999.
    const int extraMicros = int(micros - millis * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits so the value continues the milliseconds: .123 and 7 give .123007.
    if (extraMicros != 0)
        text += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
    return text;
}

// file:// URIs and absolute POSIX paths, as other programs on Linux copy them.
QString localPathOf(const QString &line)
{
    if (line.startsWith(u"file://"))
        return QUrl(line).toLocalFile();
    return line;
}
} // namespace

QString ClipboardService::_clipboardText()
{
    QClipboard *board = clipboard();
    return board ? board->text() : QString();
}

void ClipboardService::copyFile(const QString &path)
{
    QClipboard *board = clipboard();
    try {
        // Thrown inside the try so that this cause gets the same prefix as the others.
        if (!board)
            throw NimbrelError(QStringLiteral("no clipboard"));
        board->setText(QString::fromUtf8(entryJson(path)));
    } catch (const std::exception &error) {
        throw NimbrelError(QStringLiteral("Failed to copy file to clipboard: ") + errorText(error));
    }
}

QByteArray ClipboardService::entryJson(const QString &path)
{
    const QFileInfo info(path);
    // QFileInfo follows symbolic links, so a link whose target is gone counts as missing.
    if (!info.exists())
        throw NimbrelError(QStringLiteral("Cannot find %1").arg(QDir::toNativeSeparators(path)));
    const QString modified = modifiedText(info.absoluteFilePath());
    OrderedJson entry = OrderedJson::object();
    entry["type"] = "file";
    entry["path"] = toStdString(QDir::toNativeSeparators(info.absoluteFilePath()));
    entry["name"] = toStdString(info.fileName());
    entry["isDirectory"] = info.isDir();
    // A folder gets null, which keeps the key present in both cases.
    entry["size"] = info.isDir() ? OrderedJson() : OrderedJson(info.size());
    entry["modified"] = toStdString(modified);
    return dumpCompactJson(entry);
}

std::optional<OrderedJson> ClipboardService::_fileObject(const QString &text)
{
    OrderedJson json;
    // Text that is not JSON is an ordinary clipboard content, so a parse error means "no file
    // object" and not a failure.
    try {
        json = parseJson(text.toUtf8());
    } catch (const NimbrelError &) {
        return std::nullopt;
    }
    if (!json.is_object())
        return std::nullopt;
    auto type = json.find("type");
    // get_ref throws on a value of another type, so the type is checked first.
    if (type == json.end() || !type->is_string())
        return std::nullopt;
    const std::string &value = type->get_ref<const std::string &>();
    if (value == "file" || value == "multiple_files")
        return json;
    return std::nullopt;
}

bool ClipboardService::hasFileData() const
{
    const QString text = _clipboardText();
    if (text.isEmpty())
        return false;
    // True exactly when getFileData would return a value, but without building the path object.
    return _fileObject(text).has_value() || containsFilePaths(text);
}

std::optional<OrderedJson> ClipboardService::getFileData() const
{
    return fileDataOf(_clipboardText());
}

QList<OrderedJson> ClipboardService::getMultipleFilesData() const
{
    const auto data = getFileData();
    return data ? entriesOf(*data) : QList<OrderedJson>();
}

std::optional<OrderedJson> ClipboardService::fileDataOf(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // JSON has to be tried before the path lines: its escaped backslashes would let a line of it
    // pass as a path.
    if (auto object = _fileObject(text))
        return object;
    const QStringList paths = extractFilePaths(text);
    if (paths.isEmpty())
        return std::nullopt;
    OrderedJson files = OrderedJson::array();
    for (const QString &path : paths) {
        OrderedJson file = OrderedJson::object();
        file["path"] = toStdString(path);
        // Works on a copy, so "path" keeps its own separators. Both kinds split: C:\docs\a.txt
        // gives a.txt.
        file["name"] = toStdString(QString(path).replace(u'\\', u'/').section(u'/', -1));
        // A path line does not tell its kind and the disk is not asked, so false here is no proof
        // that the path is a file.
        file["isDirectory"] = false;
        files.push_back(std::move(file));
    }
    OrderedJson synthetic = OrderedJson::object();
    synthetic["type"] = "system_files";
    synthetic["files"] = std::move(files);
    return synthetic;
}

QList<OrderedJson> ClipboardService::entriesOf(const OrderedJson &data)
{
    // A "file" object is itself the entry; the other forms keep theirs under "files". Without such
    // an array the result is an empty list.
    if (stringOr(data, "type", {}) == u"file")
        return {data};
    auto files = data.find("files");
    if (files == data.end() || !files->is_array())
        return {};
    QList<OrderedJson> entries;
    for (const auto &entry : *files) {
        if (!entry.is_object())
            throw NimbrelError(QStringLiteral("A clipboard entry is not an object"));
        entries.append(entry);
    }
    return entries;
}

bool ClipboardService::_isValidFilePath(const QString &line)
{
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z]:\\\\"));
    if (line.isEmpty())
        return false;
    // Web addresses are ruled out first, because one with a backslash in it would pass the last
    // test.
    if (line.startsWith(u"http://") || line.startsWith(u"https://") || line.startsWith(u"ftp://"))
        return false;
    if (drivePath.match(line).hasMatch() || line.startsWith(u"\\\\"))
        return true;
#ifndef Q_OS_WIN
    // Three slashes mean a URI without a host name. A lone / is too short to count.
    if (line.startsWith(u"file:///") || (line.startsWith(u'/') && line.size() >= 2))
        return true;
#endif
    // The loosest test, which lets relative paths such as docs\a.txt through.
    return line.contains(u'\\') && line.size() >= 2;
}

bool ClipboardService::containsFilePaths(const QString &text)
{
    return !extractFilePaths(text).isEmpty();
}

QStringList ClipboardService::extractFilePaths(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    QStringList paths;
    for (const QString &raw : text.split(lineBreaks)) {
        const QString line = raw.trimmed();
        if (_isValidFilePath(line))
            paths << localPathOf(line);
    }
    return paths;
}
