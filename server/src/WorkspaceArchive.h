#pragma once

#include "Precondition.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

class Repository;

// What one workspace archive may hold and unpack to.
struct ArchiveLimits {
    qint64 maxContent = 0; // unpacked bytes in all
    qint64 maxEntries = 0;
    qint64 maxRatio = 0;   // unpacked bytes per archive byte, for archives that unpack to over 1 MiB
    qint64 quota = 0;      // the repository's storage quota; 0 or less is none
};

// Unpacks a workspace archive into a repository, all of it or nothing: every entry is checked
// (its name, clashes with other entries and with the workspace, declared and actual sizes, the
// entry count, the expansion and the quota) and unpacked into a staging folder beside the
// repository's temporary files; only when the whole archive passed are its files moved into
// place. Throws HttpError with the status to answer; the workspace is then as it was.
// preconditions (by workspace-relative path, each naming an entry) are checked in the same
// step as the placing: any stale one throws StaleError with the stale paths. Returns the files
// placed with their versions. Safe to run on a worker thread.
QList<std::pair<QString, QString>> unpackWorkspaceArchive(Repository &repository, const QString &workspace,
                                                          const QString &zipFile, const ArchiveLimits &limits,
                                                          const QHash<QString, Precondition> &preconditions = {});
