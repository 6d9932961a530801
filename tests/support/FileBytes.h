#pragma once

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtTest>

// A file's bytes, or "<missing>" when it cannot be read, so comparisons show what is wrong.
inline QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes a fixture file's bytes as they are.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Creates every path below root: a trailing "/" makes a folder, anything else a file holding its
// own relative path, so that a moved or copied file can be told by its bytes.
inline void makeTree(const QString &root, const QStringList &paths)
{
    for (const QString &path : paths) {
        const QString full = root + u'/' + path;
        if (path.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(full));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(full).path()));
            writeBytes(full, path.toUtf8());
        }
    }
}

// Every entry below a folder but the ".config" folders: folders with a trailing "/", files with "=" and
// their bytes, sorted, so two folders that should hold the same compare in one line.
inline QStringList folderTree(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (relative.split(u'/').contains(QStringLiteral(".config")))
            continue;
        entries << (it.fileInfo().isDir() ? relative + "/" : relative + "=" + QString::fromUtf8(contentOf(path)));
    }
    entries.sort();
    return entries;
}

// Writes a file and gives it a modification time, as an edit made at that time would.
inline void writeAt(const QString &path, const QByteArray &bytes, const QDateTime &time)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    QVERIFY(file.flush()); // bytes still buffered would land after the time and replace it
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    file.close();
    if (time.toMSecsSinceEpoch() != 0) // Qt reads the epoch itself as "no time"
        QCOMPARE(QFileInfo(path).lastModified(), time);
}

// The texts of every file below a folder (not its ".config"), sorted.
inline QStringList texts(const QString &folder)
{
    QStringList all;
    for (const QString &entry : folderTree(folder))
        if (!entry.endsWith(u'/'))
            all << entry.section(u'=', 1);
    all.sort();
    return all;
}
