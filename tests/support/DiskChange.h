#pragma once

#include "FileBytes.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

// Changes a folder as another program would, by a one-line description relative to root:
// "add a.txt", "remove a.txt", "rename a.txt b.txt", "mkdir f", "rmdir f" (with its content).
inline void applyDiskChange(const QString &root, const QString &change)
{
    const QStringList words = change.split(u' ');
    const auto at = [&root](const QString &relative) { return root + u'/' + relative; };
    if (words[0] == u"add")
        writeBytes(at(words[1]), "new");
    else if (words[0] == u"remove")
        QVERIFY(QFile::remove(at(words[1])));
    else if (words[0] == u"rename")
        QVERIFY(QFile::rename(at(words[1]), at(words[2])));
    else if (words[0] == u"mkdir")
        QVERIFY(QDir().mkdir(at(words[1])));
    else if (words[0] == u"rmdir")
        QVERIFY(QDir(at(words[1])).removeRecursively());
    else
        QFAIL(qPrintable(QStringLiteral("unknown change: ") + change));
}
