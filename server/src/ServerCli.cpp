/*
 * Turns the argument list of nimbrel-server into either a running server or one change or listing
 * of its accounts and sessions. runServerCli() looks the command up in a table of allowed options,
 * has parseOptions() fill an Options, and passes that to the function for the command. The account
 * commands open UserStore and TokenStore on the data folder themselves, so they do not go through
 * a SyncServer. Exit code 2 means the command line was wrong, 1 that the work failed, and 0
 * success; serve ends with the event loop's own code. Store errors travel as NimbrelError and are
 * printed where they are caught.
 */
#include "ServerCli.h"

#include "SyncServer.h"
#include "TokenStore.h"
#include "UserStore.h"
#include "core/util/Error.h"
#include "core/util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Goes to standard output with code 0 when help is asked for, and to standard error with code 2
// after a mistake. The text is not consulted when parsing: the table in runServerCli() decides
// what is accepted, so a new option has to be added in both places.
const char usage[] = "Usage:\n"
                     "  nimbrel-server serve --data-dir DIR [--listen HOST:PORT] [--max-body-size BYTES]\n"
                     "                       [--max-transfer-size BYTES] [--token-days DAYS]\n"
                     "                       [--header-timeout SECONDS] [--idle-timeout SECONDS]\n"
                     "                       [--max-connections-per-address COUNT]\n"
                     "                       [--max-archive-size BYTES] [--max-archive-entries N]\n"
                     "                       [--max-archive-ratio N] [--user-quota BYTES] [--login-workers N]\n"
                     "                       [--max-failed-logins-per-address N] [--max-failed-logins-per-account N]\n"
                     "                       [--failed-login-window SECONDS] [--keep-versions-days DAYS]\n"
                     "                       [--trusted-proxy CIDR]... [--tls-cert FILE --tls-key FILE]\n"
                     "                       [--metrics-listen HOST:PORT] [--max-channels-per-user N]\n"
                     "                       [--max-requests-per-second-per-address N]\n"
                     "                       [--max-requests-per-second-per-user N]\n"
                     "      --keep-versions-days: how long replaced and deleted files are kept as versions\n"
                     "      (default 30); --keep-versions-seconds SECONDS sets it in seconds, for tests\n"
                     "  nimbrel-server add-user --data-dir DIR --email EMAIL [--name NAME]\n"
                     "      (the password is read from standard input)\n"
                     "  nimbrel-server list-users --data-dir DIR\n"
                     "  nimbrel-server remove-user --data-dir DIR --email EMAIL\n"
                     "      (also ends the user's sessions)\n"
                     "  nimbrel-server password --data-dir DIR --email EMAIL\n"
                     "      (the new password is read from standard input; ends the user's sessions)\n"
                     "  nimbrel-server tokens --data-dir DIR --email EMAIL\n"
                     "      (lists the user's sessions: handle and expiry)\n"
                     "  nimbrel-server revoke --data-dir DIR --email EMAIL (--id HANDLE | --all)\n";

// The text is passed as an argument to a fixed "%s" format, so a percent sign inside an e-mail or
// option is printed as it stands.
void printError(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// "--key value" and "--key=value" options after the command, and bare "--flag"s; a repeated or
// unknown key is an error.
struct Options {
    // Keyed by the option name without its leading dashes. A key that is absent was not given,
    // which the commands tell apart with contains().
    QHash<QString, QString> values;
    // Empty after a successful parse. When it is set, values holds just the options read before
    // the mistake and must not be used.
    QString error;
};

// Options that take no value. A name listed here must also be in the allowed set of a command to
// be accepted.
const QStringList flags{QStringLiteral("all")};

// Walks the arguments once and stops at the first mistake, reporting it through Options::error
// instead of throwing. Values are kept as text; checking numbers and addresses is left to the
// command.
Options parseOptions(const QStringList &arguments, const QStringList &allowed)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString key = arguments.at(i);
        QString value;
        if (!key.startsWith(QLatin1String("--"))) {
            options.error = QStringLiteral("Unexpected argument: %1").arg(key);
            return options;
        }
        key = key.mid(2);
        const qsizetype equals = key.indexOf(QLatin1Char('='));
        // Tested before a value is looked for, so that in "--all --email a@b" the flag does not
        // swallow "--email" as its value.
        if (flags.contains(key)) {
            value = key; // present
        } else if (equals >= 0) {
            // Splits at the first equals sign, so the value may hold more of them: "--name=a=b"
            // gives the key "name" and the value "a=b". The value is taken before truncate() cuts
            // it off the key.
            value = key.mid(equals + 1);
            key.truncate(equals);
        } else if (i + 1 < arguments.size()) {
            // Advances i past the value, so the loop does not read it again as an option. The
            // argument is taken whatever it looks like, even when it starts with dashes.
            value = arguments.at(++i);
        } else {
            options.error = QStringLiteral("--%1 needs a value").arg(key);
            return options;
        }
        // --trusted-proxy may be given once for each proxy network.
        if (key == QLatin1String("trusted-proxy") && options.values.contains(key) && allowed.contains(key)) {
            // Further networks are joined with a newline, which serve() splits on again. The first
            // one takes the ordinary path to insert() below.
            options.values[key] += QLatin1Char('\n') + value;
            continue;
        }
        // One test covers both mistakes, and it runs after the value was read, so an unknown
        // option at the very end without a value is reported as needing one.
        if (!allowed.contains(key) || options.values.contains(key)) {
            options.error = QStringLiteral("Unknown or repeated option --%1").arg(key);
            return options;
        }
        options.values.insert(key, value);
    }
    return options;
}

// One line from standard input, without echo when it is a terminal.
QByteArray readPassword()
{
    // Prompting and switching the echo off make sense on a terminal alone; with a pipe or a file
    // the line is simply read, which lets scripts supply the password.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        // The prompt goes to standard error, which keeps standard output free for the command's
        // result.
        std::fprintf(stderr, "Password: ");
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        // A copy is changed so that saved still holds the original settings for the way back.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    // End of input without any text leaves line empty, and the caller then gets an empty password
    // rather than an error here.
    std::getline(std::cin, line);
    if (terminal) {
        // The settings belong to the terminal and outlive this process; without restoring them the
        // user's shell would go on without echo.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter key was not echoed either, so the cursor is moved to a new line by hand.
        std::fprintf(stderr, "\n");
    }
    // getline() removes the line feed alone, so input with Windows line endings would otherwise
    // add a carriage return to the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QByteArray::fromStdString(line);
}

// Splits HOST:PORT and fills both results, returning false when either half is unusable. Port 0
// passes. For "[::1]:8080" the last colon is at index 5, the brackets come off the host, and the
// results are ::1 and 8080.
bool parseListen(const QString &text, QHostAddress &address, quint16 &listenPort)
{
    // The last colon is used because an IPv6 address contains colons itself.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and an empty host (0).
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    // A port that is empty, negative or not a number leaves ok false; the range check after it
    // keeps the cast to quint16 from cutting the number down.
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return false;
    // QHostAddress parses literal addresses and does not resolve names, so this one name is
    // translated here and other host names are refused.
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    if (!address.setAddress(host))
        return false;
    listenPort = quint16(port);
    return true;
}

// Returns true when the option is absent and leaves target alone, so whatever the caller put there
// acts as the default. False means that a value was given but is not a whole number above zero;
// target is unchanged then too. Since 0 is refused, a caller can use 0 to mean "not given".
bool parseSize(const Options &options, const QString &key, qint64 &target)
{
    if (!options.values.contains(key))
        return true;
    bool ok = false;
    const qint64 value = options.values.value(key).toLongLong(&ok);
    if (!ok || value <= 0)
        return false;
    target = value;
    return true;
}

// Checks the options in full before the server is created, so a mistake on the command line ends
// with code 2 before anything is started. After start() succeeds it stays in the event loop until
// the application quits.
int serve(const Options &options)
{
    ServerOptions serverOptions;
    // A relative folder is resolved against the current directory once, here, so the rest of the
    // server and the log line below see the full path.
    serverOptions.dataDir = QDir(options.values.value(QStringLiteral("data-dir"))).absolutePath();
    if (options.values.contains(QStringLiteral("listen")) &&
        !parseListen(options.values.value(QStringLiteral("listen")), serverOptions.address, serverOptions.port)) {
        printError(QStringLiteral("--listen takes HOST:PORT, for example 127.0.0.1:8080"));
        return 2;
    }
    if (options.values.contains(QStringLiteral("metrics-listen")) &&
        !parseListen(options.values.value(QStringLiteral("metrics-listen")), serverOptions.metricsAddress,
                     serverOptions.metricsPort)) {
        printError(QStringLiteral("--metrics-listen takes HOST:PORT, for example 127.0.0.1:9090"));
        return 2;
    }
    // Without the option the value is an empty string, and SkipEmptyParts then makes the loop run
    // zero times.
    for (const QString &proxy : options.values.value(QStringLiteral("trusted-proxy")).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        ClientAddress::Subnet subnet;
        if (!ClientAddress::parseSubnet(proxy, &subnet)) {
            printError(QStringLiteral("--trusted-proxy takes an address or a CIDR such as 10.0.0.0/8: %1").arg(proxy));
            return 2;
        }
        serverOptions.trustedProxies.append(subnet);
    }
    serverOptions.tlsCertificate = options.values.value(QStringLiteral("tls-cert"));
    serverOptions.tlsKey = options.values.value(QStringLiteral("tls-key"));
    // True when exactly one of the two is given. Both empty means plain HTTP, both set means
    // HTTPS.
    if (serverOptions.tlsCertificate.isEmpty() != serverOptions.tlsKey.isEmpty()) {
        printError(QStringLiteral("--tls-cert and --tls-key go together"));
        return 2;
    }
    // parseSize() writes a qint64 while these options are mostly int fields, so they pass through
    // wider copies. Each copy starts from the default in ServerOptions, which survives when its
    // option is absent.
    qint64 days = serverOptions.tokenLifetimeDays;
    qint64 headerTimeout = serverOptions.headerTimeoutSeconds;
    qint64 idleTimeout = serverOptions.idleTimeoutSeconds;
    qint64 connections = serverOptions.maxConnectionsPerAddress;
    qint64 loginWorkers = serverOptions.loginWorkers;
    qint64 perAddress = serverOptions.failedLoginsPerAddress;
    qint64 perAccount = serverOptions.failedLoginsPerAccount;
    qint64 window = serverOptions.failedLoginWindowSeconds;
    qint64 keepDays = serverOptions.keepVersionsSeconds / 86400;
    // Stays 0 unless --keep-versions-seconds is given, because parseSize() does not accept 0.
    qint64 keepSeconds = 0;
    qint64 addressRate = serverOptions.requestsPerSecondPerAddress;
    qint64 userRate = serverOptions.requestsPerSecondPerUser;
    qint64 userChannels = serverOptions.maxChannelsPerUser;
    // Each upper bound stands right after the parse of its own value, so it tests the new number,
    // and the chain stops at the first failure. The bounds also keep the casts to int below from
    // losing anything; a new int option needs one as well.
    if (!parseSize(options, QStringLiteral("max-body-size"), serverOptions.maxBodySize) ||
        !parseSize(options, QStringLiteral("max-transfer-size"), serverOptions.maxTransferSize) ||
        !parseSize(options, QStringLiteral("max-archive-size"), serverOptions.maxArchiveContent) ||
        !parseSize(options, QStringLiteral("max-archive-entries"), serverOptions.maxArchiveEntries) ||
        !parseSize(options, QStringLiteral("max-archive-ratio"), serverOptions.maxArchiveRatio) ||
        !parseSize(options, QStringLiteral("user-quota"), serverOptions.userQuota) ||
        !parseSize(options, QStringLiteral("login-workers"), loginWorkers) || loginWorkers > 64 ||
        !parseSize(options, QStringLiteral("max-failed-logins-per-address"), perAddress) || perAddress > 1000000 ||
        !parseSize(options, QStringLiteral("max-failed-logins-per-account"), perAccount) || perAccount > 1000000 ||
        !parseSize(options, QStringLiteral("failed-login-window"), window) || window > 86400 ||
        !parseSize(options, QStringLiteral("token-days"), days) || days > 3650 ||
        !parseSize(options, QStringLiteral("header-timeout"), headerTimeout) || headerTimeout > 86400 ||
        !parseSize(options, QStringLiteral("idle-timeout"), idleTimeout) || idleTimeout > 86400 ||
        !parseSize(options, QStringLiteral("max-connections-per-address"), connections) || connections > 100000 ||
        !parseSize(options, QStringLiteral("keep-versions-days"), keepDays) || keepDays > 36500 ||
        !parseSize(options, QStringLiteral("max-requests-per-second-per-address"), addressRate) || addressRate > 1000000 ||
        !parseSize(options, QStringLiteral("max-requests-per-second-per-user"), userRate) || userRate > 1000000 ||
        !parseSize(options, QStringLiteral("max-channels-per-user"), userChannels) || userChannels > 100000 ||
        !parseSize(options, QStringLiteral("keep-versions-seconds"), keepSeconds) || keepSeconds > 36500LL * 86400) {
        printError(QStringLiteral("Sizes, times, counts and days must be positive whole numbers"));
        return 2;
    }
    serverOptions.tokenLifetimeDays = int(days);
    serverOptions.headerTimeoutSeconds = int(headerTimeout);
    serverOptions.idleTimeoutSeconds = int(idleTimeout);
    serverOptions.maxConnectionsPerAddress = int(connections);
    serverOptions.requestsPerSecondPerAddress = int(addressRate);
    serverOptions.requestsPerSecondPerUser = int(userRate);
    serverOptions.maxChannelsPerUser = int(userChannels);
    serverOptions.loginWorkers = int(loginWorkers);
    serverOptions.failedLoginsPerAddress = int(perAddress);
    serverOptions.failedLoginsPerAccount = int(perAccount);
    serverOptions.failedLoginWindowSeconds = int(window);
    // Seconds win over days when both are given. With neither, the default of 2592000 seconds
    // became 30 days above and becomes 2592000 again here; a default that is not a whole number of
    // days would be rounded down on this way.
    serverOptions.keepVersionsSeconds = keepSeconds > 0 ? keepSeconds : keepDays * 86400;
    SyncServer server(serverOptions);
    quint16 port = 0;
    try {
        // The port that start() returns is the one logged below, not the one asked for.
        port = server.start();
    } catch (const NimbrelError &error) {
        printError(error.message());
        return 1;
    }
    // An IPv6 address needs brackets in a URL so that its colons are not mixed up with the one
    // before the port: ::1 is shown as [::1].
    const QString host = serverOptions.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(serverOptions.address.toString())
                             : serverOptions.address.toString();
    logLine(QStringLiteral("nimbrel-server listening on %1://%2:%3 with data in %4")
                .arg(serverOptions.tlsCertificate.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"), host,
                     QString::number(port), QDir::toNativeSeparators(serverOptions.dataDir)));
    if (const quint16 metrics = server.metricsPort())
        logLine(QStringLiteral("nimbrel-server metrics on http://%1:%2/metrics")
                    .arg(serverOptions.metricsAddress.toString(), QString::number(metrics)));
    return QCoreApplication::exec();
}

// Catches its own store errors, and checks for the e-mail itself, because runServerCli() calls it
// before the checks shared by the other account commands.
int addUser(const Options &options)
{
    const QString email = options.values.value(QStringLiteral("email"));
    if (email.isEmpty()) {
        printError(QStringLiteral("add-user needs --email"));
        return 2;
    }
    // Read after the e-mail check, so nobody types a password for a command that is going to be
    // refused.
    const QByteArray password = readPassword();
    try {
        UserStore users(options.values.value(QStringLiteral("data-dir")));
        const ServerUser user = users.add(email, options.values.value(QStringLiteral("name")), password);
        logLine(QStringLiteral("Added user %1 (id %2, repository %3)").arg(user.email, QString::number(user.id), user.repositoryId));
    } catch (const NimbrelError &error) {
        printError(error.message());
        return 1;
    }
    return 0;
}

// Prints one line per user with tabs between id, e-mail, name and repository id. A null name is
// shown as "-" so that the column is not blank.
int listUsers(const Options &options)
{
    try {
        UserStore users(options.values.value(QStringLiteral("data-dir")));
        users.reload();
        for (const ServerUser &user : users.users())
            logLine(QStringLiteral("%1\t%2\t%3\t%4")
                        .arg(QString::number(user.id), user.email,
                             user.name.isNull() ? QStringLiteral("-") : user.name, user.repositoryId));
    } catch (const NimbrelError &error) {
        printError(error.message());
        return 1;
    }
    return 0;
}

// The account a user command names; prints why there is none.
std::optional<ServerUser> namedUser(UserStore &users, const QString &email)
{
    // Reads the accounts from disk before the search, so callers can pass a store that they have
    // just constructed.
    users.reload();
    auto user = users.findByEmail(email);
    if (!user)
        printError(QStringLiteral("No user with the e-mail %1").arg(email));
    return user;
}

// Zero takes the plural form: "0 sessions".
QString sessionCount(int count)
{
    return count == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(count);
}

// The account goes first and its sessions second, since remove() returns the user whose id the
// token store needs. A NimbrelError from either store is caught in runServerCli().
int removeUser(const Options &options)
{
    const QString dataDir = options.values.value(QStringLiteral("data-dir"));
    const QString email = options.values.value(QStringLiteral("email"));
    UserStore users(dataDir);
    TokenStore tokens(dataDir, 0);
    const auto user = users.remove(email);
    if (!user) {
        printError(QStringLiteral("No user with the e-mail %1").arg(email));
        return 1;
    }
    // The repository's files stay in the data folder; only the account and its access go.
    const int ended = tokens.revokeAllOf(user->id);
    logLine(QStringLiteral("Removed user %1 and ended %2").arg(email, sessionCount(ended)));
    return 0;
}

// Looks the account up twice. The first time spares the user from typing a password for an unknown
// e-mail; the second covers an account that another process removed while the prompt was waiting.
int changePassword(const Options &options)
{
    const QString dataDir = options.values.value(QStringLiteral("data-dir"));
    const QString email = options.values.value(QStringLiteral("email"));
    UserStore users(dataDir);
    if (!namedUser(users, email))
        return 1;
    const QByteArray password = readPassword();
    const auto user = users.changePassword(email, password);
    if (!user) {
        printError(QStringLiteral("No user with the e-mail %1").arg(email));
        return 1;
    }
    // Whoever held the old password keeps no session made with it.
    const int ended = TokenStore(dataDir, 0).revokeAllOf(user->id);
    logLine(QStringLiteral("Changed the password of %1 and ended %2").arg(user->email, sessionCount(ended)));
    return 0;
}

// Prints the handle and expiry of each session, separated by a tab; the handle is what "revoke
// --id" takes. A user without sessions gives no output and still code 0.
int listTokens(const Options &options)
{
    const QString dataDir = options.values.value(QStringLiteral("data-dir"));
    UserStore users(dataDir);
    const auto user = namedUser(users, options.values.value(QStringLiteral("email")));
    if (!user)
        return 1;
    TokenStore tokens(dataDir, 0);
    tokens.load();
    for (const TokenInfo &session : tokens.tokensOf(user->id))
        logLine(QStringLiteral("%1\t%2").arg(session.id, session.expires.toString(Qt::ISODate)));
    return 0;
}

// Ends one session or all sessions of a user. The user's id goes along with the handle to
// revokeById(), and a false result is reported as that user having no such session.
int revokeTokens(const Options &options)
{
    const QString id = options.values.value(QStringLiteral("id"));
    const bool all = options.values.contains(QStringLiteral("all"));
    // True when both or neither are given. With neither, isEmpty() is true and !all is true; with
    // both, each is false. An empty "--id=" counts as not given.
    if (id.isEmpty() == !all) {
        printError(QStringLiteral("revoke needs either --id HANDLE or --all"));
        return 2;
    }
    const QString dataDir = options.values.value(QStringLiteral("data-dir"));
    UserStore users(dataDir);
    const auto user = namedUser(users, options.values.value(QStringLiteral("email")));
    if (!user)
        return 1;
    TokenStore tokens(dataDir, 0);
    if (all) {
        logLine(QStringLiteral("Ended %1 of %2").arg(sessionCount(tokens.revokeAllOf(user->id)), user->email));
        return 0;
    }
    if (!tokens.revokeById(user->id, id)) {
        printError(QStringLiteral("%1 has no session %2").arg(user->email, id));
        return 1;
    }
    logLine(QStringLiteral("Ended session %1 of %2").arg(id, user->email));
    return 0;
}
} // namespace

// Checks in stages: the command, its options, --data-dir, and then --email for the commands that
// share that need. The order matters, since each stage relies on the one before it.
int runServerCli(const QStringList &arguments)
{
    // Whatever the server and its commands store is for its own account only: files 0600, folders 0700.
    ::umask(077);
    // Index 0 is the program's name. value() returns an empty string when there is no command,
    // which is not in the table and so leads to the usage text.
    const QString command = arguments.value(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::fputs(usage, stdout);
        return 0;
    }
    // Serves as the list of known commands as well as of their options. Adding a command takes an
    // entry here and a branch or an accountCommands entry below.
    const QHash<QString, QStringList> allowed{
        {QStringLiteral("serve"),
         {"data-dir", "listen", "max-body-size", "max-transfer-size", "token-days", "header-timeout",
          "idle-timeout", "max-connections-per-address", "max-archive-size", "max-archive-entries",
          "max-archive-ratio", "user-quota", "login-workers", "max-failed-logins-per-address",
          "max-failed-logins-per-account", "failed-login-window", "keep-versions-days", "keep-versions-seconds",
          "trusted-proxy", "tls-cert", "tls-key", "metrics-listen", "max-requests-per-second-per-address",
          "max-requests-per-second-per-user", "max-channels-per-user"}},
        {QStringLiteral("add-user"), {"data-dir", "email", "name"}},
        {QStringLiteral("list-users"), {"data-dir"}},
        {QStringLiteral("remove-user"), {"data-dir", "email"}},
        {QStringLiteral("password"), {"data-dir", "email"}},
        {QStringLiteral("tokens"), {"data-dir", "email"}},
        {QStringLiteral("revoke"), {"data-dir", "email", "id", "all"}},
    };
    if (!allowed.contains(command)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const Options options = parseOptions(arguments.mid(2), allowed.value(command));
    if (!options.error.isEmpty()) {
        printError(options.error);
        std::fputs(usage, stderr);
        return 2;
    }
    // Catches both a missing option and an empty one such as "--data-dir=".
    if (options.values.value(QStringLiteral("data-dir")).isEmpty()) {
        printError(QStringLiteral("%1 needs --data-dir").arg(command));
        return 2;
    }
    // These three are called before the shared e-mail check and outside the try block below, so
    // they deal with NimbrelError themselves.
    if (command == QLatin1String("serve"))
        return serve(options);
    if (command == QLatin1String("add-user"))
        return addUser(options);
    if (command == QLatin1String("list-users"))
        return listUsers(options);
    if (options.values.value(QStringLiteral("email")).isEmpty()) {
        printError(QStringLiteral("%1 needs --email").arg(command));
        return 2;
    }
    // Every command below changes or reads one account; a file that cannot be read or written fails it.
    const QHash<QString, int (*)(const Options &)> accountCommands{
        {QStringLiteral("remove-user"), removeUser},
        {QStringLiteral("password"), changePassword},
        {QStringLiteral("tokens"), listTokens},
        {QStringLiteral("revoke"), revokeTokens},
    };
    try {
        // value() would give a null function pointer for an unknown name. That cannot happen as
        // long as each command in the allowed table is either handled above or listed in
        // accountCommands.
        return accountCommands.value(command)(options);
    } catch (const NimbrelError &error) {
        printError(error.message());
        return 1;
    }
}
