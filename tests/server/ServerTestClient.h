#pragma once

// Plain HTTP calls against the test's server, waited for in place, and a data-folder snapshot.

#include <QDirIterator>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QByteArray etag{}; // the ETag header, as sent
};

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

class ServerTestClient {
public:
    explicit ServerTestClient(const QString &serverUrl) : _serverUrl(serverUrl) {}

    // path is appended to the server URL as it is (already percent-encoded where needed).
    HttpAnswer send(const QByteArray &method, const QString &path, const QString &token, const QByteArray &body = {},
                    const QByteArray &contentType = {}, const HeaderList &headers = {})
    {
        QNetworkRequest request = makeRequest(path, token, headers);
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return wait(_manager.sendCustomRequest(request, method, body));
    }

    // A multipart POST as the client sends it: an optional "path" field, further fields, and a "file" part.
    HttpAnswer upload(const QString &path, const QString &token, const QString *serverPath, const QByteArray &content,
                      const QString &fileName = QStringLiteral("file.bin"),
                      const QList<std::pair<QByteArray, QByteArray>> &fields = {}, const HeaderList &headers = {})
    {
        return wait(startUpload(path, token, serverPath, content, fileName, fields, headers));
    }

    // The same, sent and not waited for: finish() waits.
    QNetworkReply *startUpload(const QString &path, const QString &token, const QString *serverPath,
                               const QByteArray &content, const QString &fileName = QStringLiteral("file.bin"),
                               const QList<std::pair<QByteArray, QByteArray>> &fields = {},
                               const HeaderList &headers = {})
    {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QList<std::pair<QByteArray, QByteArray>> all = fields;
        if (serverPath)
            all.prepend({"path", serverPath->toUtf8()});
        for (const auto &[name, value] : all) {
            QHttpPart field;
            field.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
            field.setBody(value);
            multi->append(field);
        }
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray("form-data; name=\"file\"; filename=\"") + fileName.toUtf8() + "\"");
        file.setBody(content);
        multi->append(file);
        QNetworkReply *reply = _manager.post(makeRequest(path, token, headers), multi);
        multi->setParent(reply);
        return reply;
    }

    static HttpAnswer finish(QNetworkReply *reply) { return wait(reply); }

    // Sends bytes exactly as given (no URL clean-up on the way) and returns the answer's status.
    int raw(const QByteArray &request)
    {
        const QUrl url(_serverUrl);
        QTcpSocket socket;
        socket.connectToHost(url.host(), quint16(url.port()));
        if (!socket.waitForConnected(5000))
            return 0;
        socket.write(request);
        QByteArray response;
        while (!response.contains("\r\n") && socket.waitForReadyRead(10000))
            response += socket.readAll();
        return response.startsWith("HTTP/1.1 ") ? response.mid(9, 3).toInt() : 0;
    }

    static QString encode(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value, "/")); }

private:
    QNetworkRequest makeRequest(const QString &path, const QString &token, const HeaderList &headers = {}) const
    {
        QNetworkRequest request(QUrl(_serverUrl + path, QUrl::TolerantMode));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // A cached answer would hide the server's own 304.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        return request;
    }

    static HttpAnswer wait(QNetworkReply *reply)
    {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                          reply->rawHeader("ETag")};
        reply->deleteLater();
        return answer;
    }

    QString _serverUrl;
    QNetworkAccessManager _manager;
};

// Every file and folder below dir with the sizes of files, to show that nothing was written.
inline QStringList folderSnapshot(const QString &dir, const QStringList &skipNames = {"tokens.json"})
{
    QStringList items;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (skipNames.contains(it.fileName()))
            continue;
        const QFileInfo info = it.fileInfo();
        items << it.filePath().mid(dir.size()) + (info.isFile() ? QLatin1Char(' ') + QString::number(info.size()) : QStringLiteral("/"));
    }
    items.sort();
    return items;
}
