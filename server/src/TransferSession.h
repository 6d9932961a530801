#pragma once

#include "ChannelSocket.h"
#include "Repository.h"
#include "core/util/ContentHash.h"
#include "core/util/Json.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QQueue>
#include <QTemporaryFile>
#include <QTimer>

class HttpError;

#include <memory>
#include <optional>

// One client's file-transfer channel: receives announced uploads as binary frames into a
// temporary file that is moved into place when complete, and streams requested downloads in
// 64 KiB frames, one download at a time, pacing them by what the socket has written.
// A file's version is the SHA-256 of its bytes. An upload may name the version it replaces
// ("ifMatch") or ask that nothing be there ("ifNoneMatch"), checked at its start and again just
// before placing; with "hashFollows" it ends with UPLOAD_END and the hash of what the client
// sent (or UPLOAD_CANCEL), and is placed only when the bytes received hash to it.
class TransferSession : public QObject {
    Q_OBJECT
public:
    // quota: the most bytes the repository may hold (0: none); a larger upload is refused at its start.
    TransferSession(std::unique_ptr<ChannelSocket> socket, const Repository &repository, qint64 maxTransferSize,
                    qint64 quota, QObject *parent = nullptr);
    ~TransferSession() override;

    // Ends the channel now, telling the client why (its token or account is gone).
    void close(const QString &reason);

private:
    struct Upload {
        QString path;
        qint64 totalSize = 0;
        QDateTime modified; // the client's time for the file, when it sent one
        qint64 received = 0;
        qint64 lastProgress = 0;
        std::unique_ptr<QTemporaryFile> file;
        QElapsedTimer timer;
        bool hashFollows = false;
        Precondition precondition;
        ContentHash hash;               // of the bytes received
    };
    struct Download {
        QString path;
        qint64 totalSize = 0;
        QString version; // of the bytes sent
        qint64 sent = 0;
        qint64 lastProgress = 0;
        std::unique_ptr<QFile> file;
        QElapsedTimer timer;
    };

    void onText(const QString &text);
    void onBinary(const QByteArray &data);
    void startUpload(const OrderedJson &message);
    void endUpload(const OrderedJson &message);
    void cancelUpload(const OrderedJson &message);
    void finishUpload(const std::optional<QString> &sentHash);
    void abandonUpload(const QString &why);
    // Throws HttpError 412 with the current version unless upload's precondition holds now.
    void requirePrecondition(const Upload &upload) const;
    void sendUploadFailed(const QString &path, const HttpError &error);
    void startDownload(const OrderedJson &message);
    // The file at path opened for sending, with its version; throws HttpError when it cannot be.
    std::unique_ptr<Download> openDownload(const QString &path) const;
    void beginNextDownload();
    void pumpDownload();
    void send(const OrderedJson &message);
    void sendError(const QString &message, const QString &path = QString());

    std::unique_ptr<ChannelSocket> _socket;
    Repository _repository;
    qint64 _maxTransferSize;
    qint64 _quota;
    std::unique_ptr<Upload> _upload;
    std::unique_ptr<Download> _download;
    QQueue<QString> _downloadQueue;
    // The path of an upload refused at its start: the frames and the end that the client sent
    // before it heard are dropped, until the next START_UPLOAD.
    QString _refusedUpload;
    QTimer _idleTimer;
    // A client that sends malformed messages is told each time and logged once.
    bool _loggedMalformed = false;
};
