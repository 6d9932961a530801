#pragma once

#include "MetadataEntry.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The local side of a workspace's fingerprint: what the workspace folder holds, the fingerprint
// text made of it, and the record ".config/.workspace" that the last successful sync left.
// Listing runs on a worker thread; the tasks resume on the caller's thread.
namespace WorkspaceFingerprint {

// Whether a path inside a workspace ("/" between components, relative to the workspace
// folder) stays out of the fingerprint: temporary and swap files, ".workspace", and anything
// whose path holds ".git", "node_modules", ".vscode" or ".idea".
bool shouldIgnorePath(const QString &relativePath);

// Every file and folder below the folder that shouldIgnorePath keeps, links followed, sorted
// by path; with the sizes of files when withSize. Blocks: call it off the UI thread.
// Throws NimbrelError ("Workspace directory not found: " + the folder's name) when the folder
// is missing, or when a listing or a status cannot be read.
QList<MetadataEntry> collectNow(const QString &workspaceFolder, bool withSize);
// collectNow on a worker thread.
QCoro::Task<QList<MetadataEntry>> collect(QString workspaceFolder, bool withSize);

// The local fingerprint of the folder (listed on a worker thread). A failure prints
// "Error in generating workspace hash for " + name + ": " + failure and is passed on.
QCoro::Task<QString> generate(QString workspaceFolder);

// The record's JSON text: "hash", "workspaceName", "generatedAt" (local time of now, no zone),
// "version" "1.0", in that order, compact.
QByteArray encodeRecord(const QString &fingerprint, const QString &workspaceName, const QDateTime &now);

// Makes the local fingerprint and writes it, with the time, to ".config/.workspace" of the
// folder, atomically: the record of a sync, kept for older versions of the program (the sync
// journal decides). Prints "Generated and saved workspace hash for " + name; a failure prints
// "Error saving workspace hash for " + name + ": " + failure and is passed on, leaving the old
// record.
QCoro::Task<void> writeLocalRecord(QString workspaceFolder);

} // namespace WorkspaceFingerprint
