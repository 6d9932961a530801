#include "AtomicFile.h"

#include "Error.h"
#include "OwnWrites.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

void writeFileAtomically(const QString &path, const QByteArray &content)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        throw NimbrelError(QStringLiteral("Cannot create directory: %1").arg(QDir::toNativeSeparators(parent)));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw NimbrelError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // QSaveFile::commit() renames even after its buffer failed to reach the disk (file size
    // limit, disk full), so a failed flush must cancel the write here.
    if (file.write(content) != content.size() || !file.flush()) {
        const QString cause = qt_error_string(errno);
        file.cancelWriting();
        throw NimbrelError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), cause));
    }
    // Recorded before the rename shows: a watcher of the open file must not take our own save
    // for another program's change.
    OwnWrites::record(path, content);
    if (!file.commit())
        throw NimbrelError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw NimbrelError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return file.readAll();
}

QString setAsideUnreadableFile(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; QFileInfo::exists(backup); ++n)
        backup = path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    return QFile::rename(path, backup) ? backup : QString();
}
