#pragma once

#include "ChildProcess.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

// A three-second 160x120 test picture with a tone, made with ffmpeg in folder; empty when it
// could not be made (ffmpeg missing, or without that codec).
inline QString makeTestVideo(const QString &folder, const QString &name, const QStringList &codec)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return {};
    const QString path = folder + u'/' + name;
    if (QFile::exists(path))
        return path;
    ChildProcess process;
    process.start(ffmpeg, QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=15", "-f",
                                      "lavfi", "-i", "sine=frequency=440", "-t", "3"}
                              + codec + QStringList{path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return path;
}
