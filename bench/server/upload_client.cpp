// Usage: bench_server_upload SERVER_URL EMAIL WORKSPACE DIR  (password on standard input)
// Logs in, then uploads every file of DIR (sorted by name) to WORKSPACE/<name>, one request at a
// time, and prints "files N bytes B seconds S failures F".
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

#include <cstdio>

namespace {
QNetworkReply *waitFor(QNetworkReply *reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    return reply;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: bench_server_upload SERVER_URL EMAIL WORKSPACE DIR < password\n");
        return 2;
    }
    const QString server = args[1];
    const QString password = QTextStream(stdin).readLine();
    QNetworkAccessManager manager;

    QNetworkRequest login(QUrl(server + "/api/auth/login"));
    login.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray body = QJsonDocument(QJsonObject{{"email", args[2]}, {"password", password}, {"serverUrl", server}})
                                .toJson(QJsonDocument::Compact);
    std::unique_ptr<QNetworkReply> loginReply(waitFor(manager.post(login, body)));
    const QJsonObject session = QJsonDocument::fromJson(loginReply->readAll()).object();
    const QByteArray token = session.value("token").toString().toUtf8();
    const QString repo = session.value("user").toObject().value("repositoryId").toString();
    if (token.isEmpty()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    const QDir dir(args[4]);
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    const QUrl target(server + "/api/" + repo + "/files?device=windows");
    qint64 bytes = 0;
    int failures = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString &name : names) {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart path;
        path.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"path\"");
        path.setBody((args[3] + "/" + name).toUtf8());
        multi->append(path);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       "form-data; name=\"file\"; filename=\"" + name.toUtf8() + "\"");
        auto *device = new QFile(dir.filePath(name), multi);
        device->open(QIODevice::ReadOnly);
        bytes += device->size();
        file.setBodyDevice(device);
        multi->append(file);
        QNetworkRequest request(target);
        request.setRawHeader("Authorization", "Bearer " + token);
        std::unique_ptr<QNetworkReply> reply(waitFor(manager.post(request, multi)));
        multi->setParent(reply.get());
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            ++failures;
    }
    std::printf("files %lld bytes %lld seconds %.3f failures %d\n", qlonglong(names.size()), qlonglong(bytes),
                double(timer.nsecsElapsed()) / 1e9, failures);
    return failures ? 1 : 0;
}
