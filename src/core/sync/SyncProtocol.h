#pragma once

#include <QString>
#include <QtGlobal>

// Fixed values of the sync protocol that the client and the reference server share.
namespace SyncProtocol {

// The system the client runs on, as every request names it: "device" in the query of the
// file requests, "devicePlatform" in the transfer channel's start messages.
#ifdef Q_OS_WIN
inline constexpr char deviceQueryValue[] = "windows";
inline constexpr char devicePlatform[] = "WINDOWS";
#else
inline constexpr char deviceQueryValue[] = "linux";
inline constexpr char devicePlatform[] = "LINUX";
#endif

inline constexpr char loginPath[] = "/api/auth/login";
inline constexpr char logoutPath[] = "/api/auth/logout";
inline constexpr char fingerprintPath[] = "/api/workspaces/by-name";
inline constexpr char transferChannelPath[] = "/ws/file-transfer";

// Binary frames of the transfer channel carry this many bytes, the last one of a file fewer.
inline constexpr qint64 transferChunkSize = 65536;

// A file bigger than 9.5 MiB travels over the transfer channel instead of plain HTTP.
inline constexpr qint64 largeFileThreshold = 9961472;
// The files packed into one workspace archive hold at most 9 MiB together.
inline constexpr qint64 archiveContentLimit = 9437184;

inline bool isLargeFile(qint64 size) { return size > largeFileThreshold; }

// Message types of the transfer channel.
namespace Message {
inline constexpr char connected[] = "connected";
inline constexpr char startUpload[] = "START_UPLOAD";
inline constexpr char uploadReady[] = "UPLOAD_READY";
inline constexpr char uploadProgress[] = "UPLOAD_PROGRESS";
inline constexpr char uploadComplete[] = "UPLOAD_COMPLETE";
inline constexpr char uploadEnd[] = "UPLOAD_END";
inline constexpr char uploadCancel[] = "UPLOAD_CANCEL";
inline constexpr char uploadFailed[] = "UPLOAD_FAILED";
inline constexpr char startDownload[] = "START_DOWNLOAD";
inline constexpr char downloadReady[] = "DOWNLOAD_READY";
inline constexpr char downloadProgress[] = "DOWNLOAD_PROGRESS";
inline constexpr char downloadComplete[] = "DOWNLOAD_COMPLETE";
inline constexpr char transferCancelled[] = "TRANSFER_CANCELLED";
inline constexpr char error[] = "error";
} // namespace Message

// What a server lists in its "connected" message: files have versions (preconditions on uploads,
// the version of what a download sends), and an upload ends with UPLOAD_END and its hash.
namespace Feature {
inline constexpr char versions[] = "versions";
inline constexpr char uploadEnd[] = "uploadEnd";
} // namespace Feature

enum class Direction { upload, download };

// "upload_" or "download_" followed by the server path: the key of a waiting transfer and of its card.
QString transferId(Direction direction, const QString &serverPath);

} // namespace SyncProtocol
