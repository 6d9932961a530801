#pragma once

// Runs the real nimbrel-server binary for a test: its own data folder, 127.0.0.1 and a port
// chosen by the system, users added through the command line, and a login helper. The server and
// its commands end with the test, however it ends (ChildProcess).

#include "ChildProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>

class ReferenceServer {
public:
    struct Session {
        QString token;
        QString repositoryId;
        qint64 userId = 0;
    };

    // The binary that CTest names; empty when the test runs outside CTest.
    static QString binary() { return qEnvironmentVariable("NIMBREL_SERVER_BIN"); }

    explicit ReferenceServer(const QString &dataDir) : _dataDir(dataDir) {}
    ~ReferenceServer() { stop(); }

    QString dataDir() const { return _dataDir; }

    // Runs a user command with the given standard input; returns its exit code, output in *output.
    int runCommand(const QStringList &arguments, const QByteArray &input = {}, QByteArray *output = nullptr) const
    {
        ChildProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(binary(), arguments);
        if (!process.waitForStarted(10000))
            return -1;
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            return -1;
        if (output)
            *output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    bool addUser(const QString &email, const QByteArray &password, const QString &name = {}) const
    {
        QStringList arguments{"add-user", "--data-dir", _dataDir, "--email", email};
        if (!name.isEmpty())
            arguments << "--name" << name;
        return runCommand(arguments, password + "\n") == 0;
    }

    // The server's own time zone, as TZ names it ("Pacific/Kiritimati"), from the next start.
    void setTimeZone(const QString &zone)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), zone);
        _process.setProcessEnvironment(environment);
    }

    // The most descriptors the server may open (soft and hard limit), from the next start.
    void setDescriptorLimit(rlim_t limit)
    {
        _process.setChildProcessModifier([limit] {
            const rlimit both{limit, limit};
            ::setrlimit(RLIMIT_NOFILE, &both);
        });
    }

    // Starts "serve" and waits for its listening line.
    bool start(const QStringList &extraArguments = {})
    {
        _output.clear();
        _url.clear();
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(binary(), QStringList{"serve", "--data-dir", _dataDir, "--listen", "127.0.0.1:0"} +
                                     extraArguments);
        if (!_process.waitForStarted(10000))
            return false;
        static const QRegularExpression listening(QStringLiteral("listening on (https?://127\\.0\\.0\\.1:\\d+)"));
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            _process.waitForReadyRead(100);
            _output += _process.readAll();
            const auto match = listening.match(QString::fromUtf8(_output));
            if (match.hasMatch()) {
                _url = match.captured(1);
                return true;
            }
            if (_process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    void stop()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(2000);
    }

    bool isRunning() const { return _process.state() == QProcess::Running; }
    qint64 processId() const { return _process.processId(); }
    QString url() const { return _url; }
    // Everything the server printed so far.
    QByteArray output()
    {
        _output += _process.readAll();
        return _output;
    }

    // Adds a user, starts serving and logs that user in; an empty token when any step failed.
    Session startWithUser(const QString &email, const QByteArray &password)
    {
        if (!addUser(email, password) || !start())
            return {};
        return login(email, QString::fromUtf8(password));
    }

    // Logs in over HTTP; an empty token when the server refused.
    Session login(const QString &email, const QString &password)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(_url + QStringLiteral("/api/auth/login")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject body{{"email", email}, {"password", password}, {"serverUrl", _url}};
        QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        Session session;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
            session.token = object.value("token").toString();
            session.repositoryId = object.value("user").toObject().value("repositoryId").toString();
            session.userId = object.value("user").toObject().value("id").toInteger();
        }
        delete reply;
        return session;
    }

private:
    QString _dataDir;
    ChildProcess _process;
    QString _url;
    QByteArray _output;
};
