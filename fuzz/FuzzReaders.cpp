#include "FuzzReaders.h"

#include "Multipart.h"
#include "core/notes/YamlService.h"
#include "core/storage/AppConfig.h"
#include "core/storage/ClipboardService.h"
#include "core/sync/Gzip.h"
#include "core/sync/MetadataEntry.h"
#include "core/theme/ThemeModel.h"

#include <QStringDecoder>
#include <algorithm>
#include <stdexcept>

namespace FuzzReaders {

namespace {

void require(bool promise, const char *what)
{
    if (!promise)
        throw std::logic_error(what);
}

QByteArray bytesOf(QByteArrayView bytes) { return bytes.toByteArray(); }

// The editor reads empty text as an empty stream, and an empty stream is what it writes as such.
NoteList notesOf(const QString &text)
{
    return text.isEmpty() ? NoteList{} : YamlService::notesFromYaml(text);
}

// As the note stream editor opens a file: strict UTF-8, then the notes, which must come back
// the same from the writer's text.
void noteStream(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return;
    NoteList notes;
    try {
        notes = notesOf(text);
    } catch (const NimbrelError &) {
        return;
    }
    require(notesOf(YamlService::notesToYaml(notes)) == notes, "notes changed by a round trip");
}

// As a paste reads the clipboard's text: its form, then each entry's keys.
void clipboard(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    ClipboardService::containsFilePaths(text);
    const auto data = ClipboardService::fileDataOf(text);
    if (!data)
        return;
    QList<OrderedJson> entries;
    try {
        entries = ClipboardService::entriesOf(*data);
    } catch (const NimbrelError &) {
        return;
    }
    for (const OrderedJson &entry : entries) {
        try {
            requiredString(entry, "path");
            requiredString(entry, "name");
            boolOr(entry, "isDirectory", false);
        } catch (const NimbrelError &) {
        }
    }
}

// As config.json is read, its stored password included; what is read is written back the same.
void config(QByteArrayView bytes)
{
    AppConfig config;
    try {
        config = AppConfig::fromJsonString(bytesOf(bytes));
    } catch (const NimbrelError &) {
        return;
    }
    AppConfig::decryptPassword(config.fileshash);
    require(AppConfig::fromJsonString(config.toJsonString()) == config, "config changed by a round trip");
}

void theme(QByteArrayView bytes)
{
    ThemeModel theme;
    try {
        theme = ThemeModel::fromJsonString(bytesOf(bytes));
    } catch (const NimbrelError &) {
        return;
    }
    require(ThemeModel::fromJsonString(theme.toJsonString()) == theme, "theme changed by a round trip");
}

// The first byte picks the form: the local fingerprint, the server's, the bare JSON array or
// its gzip; entries read must come back the same from their JSON array.
void fingerprint(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    const QByteArray rest = bytesOf(bytes.sliced(1));
    QList<MetadataEntry> entries;
    try {
        switch (static_cast<unsigned char>(bytes[0]) % 4) {
        case 0: entries = Fingerprint::decodeLocal(QString::fromLatin1(rest)); break;
        case 1: entries = Fingerprint::decodeServer(QString::fromLatin1(rest)); break;
        case 2: entries = Fingerprint::fromJsonArray(rest); break;
        default: entries = Fingerprint::fromJsonArray(Gzip::decompress(rest)); break;
        }
    } catch (const NimbrelError &) {
        return;
    }
    require(Fingerprint::fromJsonArray(Fingerprint::toJsonArray(entries, true)) == entries,
            "fingerprint entries changed by a round trip");
}

struct MultipartRead {
    QList<MultipartPart> parts;
    bool failed = false;

    bool operator==(const MultipartRead &other) const
    {
        return failed == other.failed
               && std::equal(parts.begin(), parts.end(), other.parts.begin(), other.parts.end(),
                             [](const MultipartPart &a, const MultipartPart &b) {
                                 return a.name == b.name && a.fileName == b.fileName
                                        && a.hasFileName == b.hasFileName && a.data == b.data;
                             });
    }
};

// The body in pieces of the given size, as a streamed upload arrives.
MultipartRead readInPieces(const QByteArray &body, const QByteArray &boundary, qsizetype piece)
{
    MultipartRead read;
    try {
        MultipartReader reader(boundary);
        reader.onPartBegin = [&](const MultipartReader::PartHeader &header) {
            read.parts << MultipartPart{header.name, header.fileName, header.hasFileName, {}};
        };
        reader.onPartData = [&](QByteArrayView data) { read.parts.last().data.append(data.data(), data.size()); };
        for (qsizetype at = 0; at < body.size(); at += piece)
            reader.feed(QByteArrayView(body).sliced(at, qMin(piece, body.size() - at)));
        reader.finish();
    } catch (const NimbrelError &) {
        return {{}, true};
    }
    return read;
}

// The first line is the content type, the rest the body; the body reads the same whole and in
// pieces whose size the content type's length sets.
void multipart(QByteArrayView bytes)
{
    const QByteArray input = bytesOf(bytes);
    const qsizetype lineEnd = input.indexOf('\n');
    if (lineEnd < 0)
        return;
    const QByteArray contentType = input.left(lineEnd);
    const QByteArray body = input.mid(lineEnd + 1);
    QByteArray boundary = Multipart::boundaryOf(contentType);
    if (boundary.isEmpty())
        boundary = "b";
    MultipartRead whole;
    try {
        whole.parts = Multipart::parse(body, boundary);
    } catch (const NimbrelError &) {
        whole.failed = true;
    }
    require(readInPieces(body, boundary, 1 + contentType.size() % 97) == whole, "a body read differently in pieces");
}

} // namespace

const QList<Reader> &all()
{
    static const QList<Reader> readers{
        {QStringLiteral("noteStream"), noteStream}, {QStringLiteral("clipboard"), clipboard},
        {QStringLiteral("config"), config},         {QStringLiteral("theme"), theme},
        {QStringLiteral("fingerprint"), fingerprint}, {QStringLiteral("multipart"), multipart},
    };
    return readers;
}

const Reader &byName(const QString &name)
{
    for (const Reader &reader : all())
        if (reader.name == name)
            return reader;
    throw std::invalid_argument("no reader named " + name.toStdString());
}

} // namespace FuzzReaders
