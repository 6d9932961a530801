// Usage: bench_server_upload [--channel] SERVER_URL EMAIL WORKSPACE DIR  (password on standard input)
// Logs in, then uploads every file of DIR (sorted by name) to WORKSPACE/<name>, one at a time,
// and prints "files N bytes B seconds S failures F". With --channel the files go over the
// WebSocket transfer channel in 64 KiB frames instead of HTTP.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextStream>
#include <QWebSocket>

#include <cstdio>

namespace {
// Blocks the caller while events go on running, and hands back the same reply, which the caller
// still owns. The check before the loop matters because a reply that has already finished will not
// emit the signal again, and the loop would never end. A failed request counts as finished too.
QNetworkReply *waitFor(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    return reply;
}

// One upload over the transfer channel: the announcement, the frames, then UPLOAD_COMPLETE.
bool uploadOverChannel(QWebSocket &socket, const QString &serverPath, QFile &file)
{
    bool done = false;
    bool failed = false;
    QEventLoop loop;
    // Connected before the announcement is sent, so no answer to it can be missed. The handler
    // refers to locals of this function and is therefore disconnected before the return. Text that
    // is not a JSON object gives an empty type and is ignored.
    const auto connection = QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = message.value("type").toString();
        if (type == "UPLOAD_COMPLETE" && message.value("path").toString() == serverPath)
            done = true;
        else if (type == "error")
            failed = true;
        // Answers may arrive while frames are still being sent, when this loop is not running and
        // quit does nothing. The two flags keep the outcome until the check after the sending.
        if (done || failed)
            loop.quit();
    });
    const QJsonObject start{{"type", "START_UPLOAD"}, {"path", serverPath}, {"totalSize", file.size()},
                            {"devicePlatform", "WINDOWS"}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(start).toJson(QJsonDocument::Compact)));
    while (!file.atEnd()) {
        // A file of 150,000 bytes goes out as frames of 65,536, 65,536 and 18,928 bytes. An empty
        // file sends no frame, only the announcement.
        socket.sendBinaryMessage(file.read(65536));
        while (socket.bytesToWrite() > 1024 * 1024) // keep memory flat on the sending side too
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Waits only if no answer came during the sending; otherwise nothing would be left to end the
    // loop.
    if (!done && !failed)
        loop.exec();
    QObject::disconnect(connection);
    return done;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool channel = args.size() > 1 && args[1] == "--channel";
    // With the flag removed, the other arguments have the same indexes in both modes.
    if (channel)
        args.removeAt(1);
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: bench_server_upload [--channel] SERVER_URL EMAIL WORKSPACE DIR < password\n");
        return 2;
    }
    const QString server = args[1];
    const QString password = QTextStream(stdin).readLine();
    QNetworkAccessManager manager;

    QNetworkRequest login(QUrl(server + "/api/auth/login"));
    login.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray body = QJsonDocument(QJsonObject{{"email", args[2]}, {"password", password}, {"serverUrl", server}})
                                .toJson(QJsonDocument::Compact);
    // The reply belongs to this function, and the manager, declared earlier, outlives it.
    std::unique_ptr<QNetworkReply> loginReply(waitFor(manager.post(login, body)));
    const QJsonObject session = QJsonDocument::fromJson(loginReply->readAll()).object();
    const QByteArray token = session.value("token").toString().toUtf8();
    const QString repo = session.value("user").toObject().value("repositoryId").toString();
    // A refused login, a network error and a body that is not JSON all end up here, because each
    // leaves the token empty.
    if (token.isEmpty()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    const QDir dir(args[4]);
    // Subfolders are not entered, and hidden files are not listed.
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    const QUrl target(server + "/api/" + repo + "/files?device=windows");
    qint64 bytes = 0;
    int failures = 0;
    QWebSocket socket;
    if (channel) {
        QUrl url(server);
        url.setScheme("ws");
        url.setPath("/ws/file-transfer");
        url.setQuery("token=" + token);
        QEventLoop loop;
        QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        // A refused connection must end the wait as well, so both signals quit the loop and the
        // socket's state then tells which it was.
        QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        socket.open(url);
        loop.exec();
        if (socket.state() != QAbstractSocket::ConnectedState) {
            std::fprintf(stderr, "channel refused\n");
            return 1;
        }
    }
    // Started after the login and the opening of the channel, so the printed seconds cover the
    // uploads alone.
    QElapsedTimer timer;
    timer.start();
    for (const QString &name : names) {
        if (channel) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::ReadOnly);
            // Counted before the outcome is known, so the printed total includes files that
            // failed.
            bytes += file.size();
            if (!uploadOverChannel(socket, args[3] + "/" + name, file))
                ++failures;
            continue;
        }
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart path;
        path.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"path\"");
        path.setBody((args[3] + "/" + name).toUtf8());
        multi->append(path);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       "form-data; name=\"file\"; filename=\"" + name.toUtf8() + "\"");
        // The body part does not take over the device. As a child of the multipart the file stays
        // open while the request reads it, and goes when the multipart does.
        auto *device = new QFile(dir.filePath(name), multi);
        device->open(QIODevice::ReadOnly);
        bytes += device->size();
        file.setBodyDevice(device);
        multi->append(file);
        QNetworkRequest request(target);
        request.setRawHeader("Authorization", "Bearer " + token);
        std::unique_ptr<QNetworkReply> reply(waitFor(manager.post(request, multi)));
        // Ties the multipart to the reply, so both are freed at the end of each pass.
        multi->setParent(reply.get());
        // Without an HTTP answer the attribute is empty and converts to 0, so a network error
        // counts as a failure too.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            ++failures;
    }
    std::printf("files %lld bytes %lld seconds %.3f failures %d\n", qlonglong(names.size()), qlonglong(bytes),
                double(timer.nsecsElapsed()) / 1e9, failures);
    return failures ? 1 : 0;
}
