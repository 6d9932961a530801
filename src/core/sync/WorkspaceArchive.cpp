#include "WorkspaceArchive.h"

#include "core/storage/WorkspaceSync.h"

#include "LocalScan.h"

#include "SyncPaths.h"
#include "WorkspaceFingerprint.h"
#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/FileSize.h"
#include "core/util/LazyLibrary.h"
#include "core/util/Log.h"
#include "core/util/WorkerThread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ctime>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <zip.h>

namespace WorkspaceArchive {

namespace {

LazyLibrary &libzip()
{
    static LazyLibrary library(NIMBREL_LAZY_ZIP);
    return library;
}

struct ZipDiscarder {
    void operator()(zip_t *archive) const { NIMBREL_LAZY(libzip(), zip_discard)(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscarder>;

// What a ZIP file without entries consists of: only the end-of-central-directory record.
// libzip writes no file at all for an archive without entries.
const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

// A regular file readable by everyone and writable by its owner, in the high half of the
// external attributes as Unix archivers store it.
constexpr zip_uint32_t fileAttributes = zip_uint32_t(S_IFREG | 0644) << 16;

QString zipFailure(const QString &what, zip_t *archive)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromUtf8(NIMBREL_LAZY(libzip(), zip_strerror)(archive)));
}

// Builds one archive entry by entry. The contents stay in memory until close, as libzip reads
// its sources only then: that way each entry holds the bytes read when it was added, and the
// archive limit bounds the memory.
class ArchiveWriter {
public:
    explicit ArchiveWriter(const QString &zipFile) : _zipFile(zipFile)
    {
        int error = 0;
        _archive.reset(
            NIMBREL_LAZY(libzip(), zip_open)(QFile::encodeName(zipFile).constData(), ZIP_CREATE | ZIP_EXCL, &error));
        if (!_archive) {
            zip_error_t details;
            NIMBREL_LAZY(libzip(), zip_error_init_with_code)(&details, error);
            const QString cause = QString::fromUtf8(NIMBREL_LAZY(libzip(), zip_error_strerror)(&details));
            NIMBREL_LAZY(libzip(), zip_error_fini)(&details);
            throw NimbrelError(
                QStringLiteral("Cannot create the ZIP archive %1: %2").arg(QDir::toNativeSeparators(zipFile), cause));
        }
    }

    // modifiedText goes into the entry's comment: the file's own time to the millisecond, which
    // a server that reads it gives the unpacked file (the ZIP time has whole seconds only).
    void add(const QString &name, QByteArray content, time_t modified, const QString &modifiedText)
    {
        _contents.push_back(std::move(content));
        const QByteArray &bytes = _contents.back();
        zip_t *archive = _archive.get();
        zip_source_t *source =
            NIMBREL_LAZY(libzip(), zip_source_buffer)(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source)
            throw NimbrelError(zipFailure(QStringLiteral("Cannot add %1 to the ZIP archive").arg(name), archive));
        const zip_int64_t index =
            NIMBREL_LAZY(libzip(), zip_file_add)(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            NIMBREL_LAZY(libzip(), zip_source_free)(source);
            throw NimbrelError(zipFailure(QStringLiteral("Cannot add %1 to the ZIP archive").arg(name), archive));
        }
        const auto at = zip_uint64_t(index);
        if (NIMBREL_LAZY(libzip(), zip_set_file_compression)(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
            NIMBREL_LAZY(libzip(), zip_file_set_external_attributes)(archive, at, 0, ZIP_OPSYS_UNIX, fileAttributes) !=
                0 ||
            NIMBREL_LAZY(libzip(), zip_file_set_mtime)(archive, at, modified, 0) != 0 ||
            NIMBREL_LAZY(libzip(), zip_file_set_comment)(archive, at, modifiedText.toUtf8().constData(),
                                                         zip_uint16_t(modifiedText.toUtf8().size()),
                                                         ZIP_FL_ENC_UTF_8) != 0)
            throw NimbrelError(zipFailure(QStringLiteral("Cannot add %1 to the ZIP archive").arg(name), archive));
    }

    // Writes the archive to its file.
    void close()
    {
        if (_contents.empty()) {
            writeFileAtomically(_zipFile, emptyZip);
            return;
        }
        if (NIMBREL_LAZY(libzip(), zip_close)(_archive.get()) != 0)
            throw NimbrelError(zipFailure(QStringLiteral("The ZIP archive could not be created"), _archive.get()));
        _archive.release(); // zip_close freed it
        _contents.clear();
    }

private:
    QString _zipFile;
    ZipHandle _archive;
    std::vector<QByteArray> _contents; // what the buffer sources point at, until the archive is written
};

} // namespace

WorkspaceArchiveResult createNow(const QString &workspaceFolder, const QString &workspaceName)
{
    if (!SyncPaths::isSafeName(workspaceName))
        throw NimbrelError(QStringLiteral("Not a valid workspace name: %1").arg(workspaceName));
    const QList<LocalItem> entries = LocalScan::of(workspaceFolder).items;

    // Removed again by any failure below; kept once the archive is complete.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/workspace_zip_XXXXXX"));
    if (!folder.isValid())
        throw NimbrelError(
            QStringLiteral("Cannot create a temporary folder for the ZIP archive: %1").arg(folder.errorString()));
    WorkspaceArchiveResult result;
    result.zipFile = folder.filePath(workspaceName + QStringLiteral(".zip"));
    ArchiveWriter writer(result.zipFile);

    const QDir base(workspaceFolder);
    const time_t assembled = time_t(QDateTime::currentSecsSinceEpoch());
    qint64 total = 0;
    for (const LocalItem &entry : entries) {
        if (entry.isFolder)
            continue;
        const QString localPath = base.filePath(entry.path);
        const auto exclude = [&](qint64 size) {
            result.largeFiles.append({entry.path, size, localPath});
            logLine(QStringLiteral("Excluded large file from zip: %1 (%2)").arg(entry.path, formatMegabytes(size)));
        };
        if (WorkspaceSync::isLargeFile(entry.size) || total + entry.size > archiveLimit) {
            exclude(entry.size);
            continue;
        }
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly)) {
            if (!file.exists())
                continue; // removed since the listing: there is nothing to send
            throw NimbrelError(
                QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(localPath), file.errorString()));
        }
        // The size that counts is the one at reading: the file may have grown since the listing.
        const qint64 size = file.size();
        if (total + size > archiveLimit) {
            exclude(size);
            continue;
        }
        const QString modified = MetadataEntry::modifiedUtcText(file.fileTime(QFileDevice::FileModificationTime));
        QByteArray content = file.read(size);
        if (file.error() != QFileDevice::NoError)
            throw NimbrelError(
                QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(localPath), file.errorString()));
        const qint64 length = content.size();
        writer.add(entry.path, std::move(content), assembled, modified);
        result.archived << entry.path;
        total += length;
        logLine(QStringLiteral("Added file to zip: %1 (%2)").arg(entry.path, formatMegabytes(length)));
    }
    writer.close();

    logLine(QStringLiteral("Created zip file: %1 (%2)")
                .arg(QDir::toNativeSeparators(result.zipFile), formatMegabytes(QFileInfo(result.zipFile).size())));
    logLine(QStringLiteral("Large files to upload separately: %1").arg(result.largeFiles.size()));
    folder.setAutoRemove(false);
    return result;
}

QCoro::Task<WorkspaceArchiveResult> create(QString workspaceFolder, QString workspaceName)
{
    co_return co_await onWorkerThread(&createNow, workspaceFolder, workspaceName);
}

} // namespace WorkspaceArchive
