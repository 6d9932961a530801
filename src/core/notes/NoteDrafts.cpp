/*
 * Keeps note drafts in one JSON object, keyed by a normalised stream path. Reading or changing a
 * draft loads the whole file through readDrafts, and a change then rewrites it whole, so nothing
 * is cached between calls.
 */
#include "NoteDrafts.h"

#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/Json.h"
#include "core/util/Log.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Made absolute and cleaned, so "/a/./b" and "/a/b" share one draft; symbolic links are not
// resolved and stay separate keys.
std::string keyOf(const QString &streamPath)
{
    return toStdString(QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(streamPath).absoluteFilePath())));
}

// The drafts as stored; an unreadable file is set aside first.
OrderedJson readDrafts(const QString &file)
{
    if (!QFileInfo::exists(file))
        return OrderedJson::object();
    try {
        OrderedJson drafts = parseJson(readWholeFile(file));
        if (!drafts.is_object())
            throw NimbrelError(QStringLiteral("the drafts are not a JSON object"));
        return drafts;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Unreadable note drafts %1: %2").arg(QDir::toNativeSeparators(file), errorText(error)));
    }
    // Throwing when no backup could be made keeps setDraft from replacing the unreadable file with
    // a nearly empty one.
    const QString backup = setAsideUnreadableFile(file);
    if (backup.isEmpty())
        throw NimbrelError(QStringLiteral("Note drafts could not be read and could not be set aside: %1")
                               .arg(QDir::toNativeSeparators(file)));
    logLine(QStringLiteral("The unreadable note drafts were kept as ") + QDir::toNativeSeparators(backup));
    return OrderedJson::object();
}
} // namespace

QString NoteDrafts::fileIn(const QString &appFolder)
{
    return appFolder + QStringLiteral("/.config/note_drafts.json");
}

QString NoteDrafts::draft(const QString &streamPath) const
{
    const OrderedJson drafts = readDrafts(_file);
    const auto found = drafts.find(keyOf(streamPath));
    // A stored value that is not text counts as no draft.
    return found != drafts.end() && found->is_string() ? toQString(found->get<std::string>()) : QString();
}

void NoteDrafts::setDraft(const QString &streamPath, const QString &text) const
{
    OrderedJson drafts = readDrafts(_file);
    const std::string key = keyOf(streamPath);
    if (text.isEmpty()) {
        // Nothing is stored for this stream, so the file is neither rewritten nor created.
        if (!drafts.contains(key))
            return;
        drafts.erase(key);
    } else {
        drafts[key] = toStdString(text);
    }
    writeFileAtomically(_file, dumpCompactJson(drafts));
}
