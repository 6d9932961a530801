#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <utility>

// How one server process runs: where it keeps its data, where it listens and its limits.
struct ServerOptions {
    QString dataDir;
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8080;
    // Larger HTTP bodies are refused after their headers, before they are read.
    qint64 maxBodySize = 256LL * 1024 * 1024;
    // The largest file accepted over the transfer channel.
    qint64 maxTransferSize = 16LL * 1024 * 1024 * 1024;
    // The most bytes one workspace archive may unpack to, its most entries, and how many times
    // its own size it may expand to (past 1 MiB unpacked).
    qint64 maxArchiveContent = 1024LL * 1024 * 1024;
    qint64 maxArchiveEntries = 50000;
    qint64 maxArchiveRatio = 200;
    // The most bytes one user may store; 0 is no quota.
    qint64 userQuota = 0;
    int tokenLifetimeDays = 30;
    // How long files that the server replaced or deleted are kept as versions.
    qint64 keepVersionsSeconds = 30LL * 86400;
    // A connection closes when a request's head has not fully arrived this long after its
    // first byte (or after connecting), ...
    int headerTimeoutSeconds = 30;
    // ... or when nothing moves this long: between requests, or while a body or an answer is
    // under way. A WebSocket channel is left to its own session.
    int idleTimeoutSeconds = 60;
    // Further connections from one client address are refused with 503 (not from a trusted proxy).
    int maxConnectionsPerAddress = 64;
    // Requests a second from one client address and from one user, on average (twice that in a
    // burst); past them the answer is 429. 0 is no limit.
    int requestsPerSecondPerAddress = 1000;
    int requestsPerSecondPerUser = 500;
    // Open file-transfer channels of one user; a further one is refused with 429.
    int maxChannelsPerUser = 16;
    // Reverse proxies (address and prefix length) whose X-Forwarded-For names the client.
    QList<std::pair<QHostAddress, int>> trustedProxies;
    // HTTPS with this certificate chain and key (PEM files) when set.
    QString tlsCertificate;
    QString tlsKey;
    // GET /metrics is answered on this address only, when it is set.
    QHostAddress metricsAddress;
    quint16 metricsPort = 0;
    // Password checks run on this many threads, off the event loop.
    int loginWorkers = 2;
    // Failed logins allowed per client address within a window of seconds (past them its logins
    // answer 429 until the window ends), and per account before the logins of addresses that
    // failed for it are delayed (LoginThrottle).
    int failedLoginsPerAddress = 30;
    int failedLoginsPerAccount = 5;
    int failedLoginWindowSeconds = 300;
};
