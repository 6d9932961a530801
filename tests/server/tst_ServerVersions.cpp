// File versions on the reference server over real HTTP: versions in the listing and its tag,
// preconditions on every write, the versions kept of replaced and deleted files, their
// restore and retention, the index seeing changes made behind the server's back, reserved names.
#include "ReferenceServer.h"
#include "ServerTestClient.h"
#include "ZipOf.h"
#include "core/sync/MetadataEntry.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
// The account that the shared server is started with; the retention test makes one of its own.
const QString email = QStringLiteral("ann@example.org");
const QByteArray password = "correct horse battery";

// The version the server must give to these bytes: their SHA-256 as 64 lowercase hex digits. The
// tests work it out themselves, so an expected version never comes from an answer under test.
QByteArray versionOf(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

// Entity tags stand in double quotes in HTTP headers, while the JSON bodies carry the bare hex
// digits. Comparing with the wrong form fails even when the version is right.
QByteArray quoted(const QByteArray &version)
{
    return '"' + version + '"';
}

// A body that is not a JSON object gives an empty one, so a later value() yields undefined and the
// comparison fails instead of the test crashing.
QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Writes straight to the disk, past the server. An existing file is truncated and keeps its inode;
// the data is flushed when the QFile goes out of scope, so it is there once this returns. A
// failing check in here records the failure but leaves just this helper, and the calling test runs
// on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}
} // namespace

// One server, one account and one data folder serve nearly all tests, and nothing is cleaned up
// between them. Tests stay apart by using workspace names of their own, so a new test needs a new
// name. Qt Test runs the slots in the order they are declared, and the two about reserved names
// depend on that.
class TestServerVersions : public QObject {
    Q_OBJECT
private:
    // Declared first and so destroyed last: the folder outlives the server and client objects.
    QTemporaryDir _dir;
    std::unique_ptr<ReferenceServer> _server;
    std::unique_ptr<ServerTestClient> _http;
    // Filled by initTestCase(). The helpers below build their paths from its repositoryId and send
    // its token, so none of them works before that.
    ReferenceServer::Session _ann;

    QString dataDir() const { return _dir.filePath("data"); }
    // Where the server keeps a live file: "ws/a.txt" is data/repos/<repositoryId>/ws/a.txt. It
    // lets a test check or change the disk without asking the server.
    QString local(const QString &serverPath) const { return dataDir() + "/repos/" + _ann.repositoryId + "/" + serverPath; }
    // Holds the bytes of replaced and deleted files, apart from the live ones under repos.
    QString objectsDir() const { return dataDir() + "/meta/" + _ann.repositoryId + "/versions"; }
    // Puts rest into the URL as it is, so a query value with special characters has to go through
    // q() first.
    QString api(const QString &rest) const { return "/api/" + _ann.repositoryId + rest; }
    static QString q(const QString &value) { return ServerTestClient::encode(value); }

    // Uploads one file by its path from the repository's root, workspace first. The headers carry
    // preconditions, and the fields are further form fields such as sha256.
    HttpAnswer put(const QString &serverPath, const QByteArray &content, const HeaderList &headers = {},
                   const QList<std::pair<QByteArray, QByteArray>> &fields = {})
    {
        return _http->upload(api("/files"), _ann.token, &serverPath, content, "file.bin", fields, headers);
    }
    // Gives the raw answer, for tests that look at the status or the tag. Unlike the api()
    // addresses, this one names the workspace but no repository.
    HttpAnswer listing(const QString &workspace, const HeaderList &headers = {})
    {
        return _http->send("GET", "/api/workspaces/by-name?name=" + q(workspace), _ann.token, {}, {}, headers);
    }
    // The decoded listing. An answer other than 200 turns into an empty list, so a test about the
    // status itself calls listing().
    QList<MetadataEntry> entries(const QString &workspace)
    {
        const HttpAnswer answer = listing(workspace);
        return answer.status == 200 ? Fingerprint::decodeServer(QString::fromLatin1(answer.body)) : QList<MetadataEntry>();
    }
    // The versions kept of a path, the latest first; the live content is not among them. The
    // status is dropped, and a body that is no JSON array reads as an empty list.
    QJsonArray versions(const QString &serverPath)
    {
        return QJsonDocument::fromJson(_http->send("GET", api("/versions?path=" + q(serverPath)), _ann.token).body).array();
    }
    // Takes the version as bare hex digits, without the quotes of a tag.
    HttpAnswer restore(const QString &serverPath, const QByteArray &version)
    {
        QJsonObject body{{"path", serverPath}, {"version", QString::fromLatin1(version)}};
        return _http->send("POST", api("/versions/restore"), _ann.token, QJsonDocument(body).toJson(), "application/json");
    }
    // What the workspace holds on disk: "path=content" of every file, sorted.
    QStringList filesOf(const QString &workspace) const
    {
        QStringList files;
        const QString base = local(workspace);
        // Hidden is needed for names with a leading dot: without it a stray .config file would go
        // unseen by the tests that forbid it. Folders are not reported, and a workspace that is
        // missing or empty gives an empty list.
        QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            // The 1 drops the slash after the workspace's folder, leaving "notes/a.md=one" for
            // kept/notes/a.md.
            files << path.mid(base.size() + 1) + "=" + QString::fromUtf8(file.readAll());
        }
        // QDirIterator promises no order, and the callers compare whole lists.
        files.sort();
        return files;
    }
    // Counts the stored objects of the whole repository, those left by earlier tests included, so
    // just the difference between two calls means something.
    int objectCount() const
    {
        int count = 0;
        QDirIterator it(objectsDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

private slots:
    // Runs once before the tests, and a failure here keeps them from running. The order matters:
    // the server needs a valid folder, and the client needs the address of a started server.
    void initTestCase()
    {
        QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set");
        QVERIFY(_dir.isValid());
        _server = std::make_unique<ReferenceServer>(dataDir());
        _ann = _server->startWithUser(email, password);
        QVERIFY(!_ann.token.isEmpty());
        _http = std::make_unique<ServerTestClient>(_server->url());
    }

    void uploadsAnswerTheirVersionAndTheListingShowsIt()
    {
        const QByteArray content = "first words";
        const HttpAnswer answer = put("listed/a.md", content);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.etag, quoted(versionOf(content)));
        QCOMPARE(objectOf(answer.body).value("version").toString().toLatin1(), versionOf(content));
        QVERIFY(_http->send("POST", api("/folder?folderPath=listed/empty"), _ann.token).status == 201);

        const QList<MetadataEntry> listed = entries("listed");
        // The size is checked before the entries are indexed below, which also rely on the
        // listing's order: "a.md" before "empty".
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[0].path, "a.md");
        QCOMPARE(listed[0].version.toLatin1(), versionOf(content));
        QCOMPARE(listed[1].path, "empty");
        QVERIFY(listed[1].version.isEmpty()); // folders have none
    }

    // Each operation under each kind of precondition, from a workspace holding f.txt = "old"
    // (and g.txt = "other" where a rename's target must exist).
    void preconditions_data()
    {
        QTest::addColumn<QString>("operation");
        // Two more values occur below: "weak" sends the right version behind W/, and "ifEmpty"
        // sends a query parameter rather than a header.
        QTest::addColumn<QString>("condition"); // match, stale, none, absent (If-None-Match: *)
        QTest::addColumn<bool>("withFile");     // f.txt exists before (g.txt for a rename's "absent")
        QTest::addColumn<int>("status");
        // The workspace's files as filesOf() gives them. They are compared after refusals too, so
        // a 412 that had already written something fails.
        QTest::addColumn<QStringList>("after");

        const QStringList unchanged{"f.txt=old"};
        QTest::newRow("upload matching") << "upload" << "match" << true << 200 << QStringList{"f.txt=new"};
        QTest::newRow("upload stale") << "upload" << "stale" << true << 412 << unchanged;
        // If-Match uses strong comparison in HTTP, so a weak tag fails even though its digits are
        // those of the current content.
        QTest::newRow("upload weak tag") << "upload" << "weak" << true << 412 << unchanged;
        QTest::newRow("upload without") << "upload" << "none" << true << 200 << QStringList{"f.txt=new"};
        QTest::newRow("upload absent, exists") << "upload" << "absent" << true << 412 << unchanged;
        QTest::newRow("upload absent, missing") << "upload" << "absent" << false << 200 << QStringList{"f.txt=new"};
        // With no file there is nothing to match, so If-Match must refuse instead of creating it.
        QTest::newRow("upload matching, missing") << "upload" << "match" << false << 412 << QStringList{};

        QTest::newRow("rename matching") << "rename" << "match" << true << 200 << QStringList{"g.txt=old"};
        QTest::newRow("rename stale") << "rename" << "stale" << true << 412 << unchanged;
        QTest::newRow("rename without") << "rename" << "none" << true << 200 << QStringList{"g.txt=old"};
        // If-None-Match: * guards the new name here: both files must survive with their own
        // content.
        QTest::newRow("rename absent, target exists")
            << "rename" << "absent" << true << 412 << QStringList{"f.txt=old", "g.txt=other"};
        QTest::newRow("rename absent, no target") << "rename" << "absent" << false << 200 << QStringList{"g.txt=old"};

        QTest::newRow("delete matching") << "delete" << "match" << true << 200 << QStringList{};
        QTest::newRow("delete stale") << "delete" << "stale" << true << 412 << unchanged;
        QTest::newRow("delete without") << "delete" << "none" << true << 200 << QStringList{};

        QTest::newRow("folder if empty, holds a file") << "folder" << "ifEmpty" << true << 412 << QStringList{"sub/f.txt=old"};
        QTest::newRow("folder if empty, empty") << "folder" << "ifEmpty" << false << 200 << QStringList{};
        // Without ifEmpty the folder goes together with the file in it.
        QTest::newRow("folder without") << "folder" << "none" << true << 200 << QStringList{};

        QTest::newRow("archive matching") << "archive" << "match" << true << 200 << QStringList{"f.txt=new", "h.txt=more"};
        // One stale entry refuses the whole archive: h.txt has no condition of its own and still
        // must not appear.
        QTest::newRow("archive stale") << "archive" << "stale" << true << 412 << unchanged;
        QTest::newRow("archive without") << "archive" << "none" << true << 200 << QStringList{"f.txt=new", "h.txt=more"};
        QTest::newRow("archive absent, exists") << "archive" << "absent" << true << 412 << unchanged;
        QTest::newRow("archive absent, missing") << "archive" << "absent" << false << 200
                                                 << QStringList{"f.txt=new", "h.txt=more"};
    }
    void preconditions()
    {
        QFETCH(QString, operation);
        QFETCH(QString, condition);
        QFETCH(bool, withFile);
        QFETCH(int, status);
        QFETCH(QStringList, after);
        // Static because Qt Test calls this function anew for each row. The rows get workspaces
        // pre1, pre2 and so on, so none sees the files of another.
        static int round = 0;
        const QString ws = QStringLiteral("pre%1").arg(++round);
        const QByteArray old = "old";
        const bool folder = operation == "folder";
        const QString file = folder ? ws + "/sub/f.txt" : ws + "/f.txt";
        const bool rename = operation == "rename";
        // A rename's "absent" concerns its target; its source is always there.
        if (withFile || rename)
            QCOMPARE(put(file, old).status, 200);
        else
            QCOMPARE(_http->send("POST", api("/folder?folderPath=" + ws + "/sub"), _ann.token).status, 201);
        if (rename && condition == "absent" && withFile)
            QCOMPARE(put(ws + "/g.txt", "other").status, 200);
        // For an upload or archive onto a missing file, the sub folder was made just to bring the
        // workspace into being. Removing it on disk leaves, say, pre6 existing but empty. The
        // folder rows keep theirs, as it is what they delete.
        if (!withFile && !rename && !folder)
            QDir(local(ws + "/sub")).removeRecursively();

        const QByteArray stale = versionOf("something else");
        // Conditions other than match and weak fall through to the stale version; for none, absent
        // and ifEmpty it is then not sent.
        const QByteArray version = condition == "match" ? quoted(versionOf(old)) : condition == "weak" ? "W/" + quoted(versionOf(old)) : quoted(stale);
        HeaderList headers;
        if (condition == "match" || condition == "stale" || condition == "weak")
            headers = {{"If-Match", condition == "match" ? versionOf(old) : version}}; // bare and quoted both taken
        else if (condition == "absent")
            headers = {{"If-None-Match", "*"}};

        HttpAnswer answer;
        if (operation == "upload") {
            answer = put(file, "new", headers);
        } else if (rename) {
            answer = _http->send("PUT", api("/files?oldPath=" + q(file) + "&newPath=" + q(ws + "/g.txt")), _ann.token, {},
                                 {}, headers);
        } else if (operation == "delete") {
            answer = _http->send("DELETE", api("/files?path=" + q(file)), _ann.token, {}, {}, headers);
        } else if (folder) {
            // A folder has no version to match, so its condition is a parameter in the URL and
            // headers stays empty.
            answer = _http->send("DELETE", api("/directories?path=" + q(ws + "/sub") +
                                               (condition == "ifEmpty" ? "&ifEmpty=true" : "")),
                                 _ann.token);
        } else {
            QTemporaryDir scratch;
            const QByteArray zip = zipOf({{"f.txt", "new"}, {"h.txt", "more"}}, scratch.path());
            QList<std::pair<QByteArray, QByteArray>> fields;
            // The conditions of an archive travel in a form field, since one header could not
            // speak for several files. It is a JSON object from a path inside the workspace to a
            // quoted version, or to * for a file that must not exist yet, as in {"f.txt":"*"}.
            if (condition != "none")
                fields = {{"preconditions", QJsonDocument(QJsonObject{{"f.txt", condition == "absent"
                                                                                    ? QStringLiteral("*")
                                                                                    : QString::fromLatin1(version)}})
                                                .toJson(QJsonDocument::Compact)}};
            // No server path is passed, as the URL already names the workspace to fill.
            answer = _http->upload(api("/workspaces/" + ws), _ann.token, nullptr, zip, "ws.zip", fields);
        }
        QCOMPARE(answer.status, status);
        QCOMPARE(filesOf(ws), after);

        const QJsonObject body = objectOf(answer.body);
        if (status == 412 && operation == "archive") {
            // The answer names the entries whose condition failed, and h.txt, which had none, is
            // not among them.
            QCOMPARE(body.value("stale").toArray(), QJsonArray{"f.txt"});
        } else if (status == 412 && !folder) {
            // A refusal reports the version now in the way, so a client can tell what it would
            // have overwritten. For a rename onto an existing g.txt that is the target's version,
            // not the source's.
            const QString current = QString::fromLatin1(versionOf(rename && condition == "absent" ? "other" : "old"));
            if (withFile || rename)
                QCOMPARE(body.value("version").toString(), current);
            else
                QVERIFY(body.value("version").isNull()); // no file: null, not missing
        } else if (status == 200 && operation == "archive") {
            // An accepted archive answers with a version for each file, keyed by its path in the
            // workspace.
            QCOMPARE(body.value("versions").toObject().value("f.txt").toString().toLatin1(), versionOf("new"));
        } else if (status == 200 && (operation == "upload" || rename)) {
            // A rename leaves the bytes alone, so the version moves with the file.
            QCOMPARE(body.value("version").toString().toLatin1(), versionOf(rename ? old : "new"));
        }
    }

    // Checking the condition and replacing the file must be one step in the server. If both
    // uploads passed the check before either wrote, both would answer 200 and one change would be
    // lost silently.
    void racingUploadsWithTheSameIfMatchLetOneThrough()
    {
        QCOMPARE(put("race/f.txt", "base").status, 200);
        const QString path = QStringLiteral("race/f.txt");
        for (int round = 0; round < 5; ++round) {
            // Each later round starts from what the last winner left. mid(6) cuts off "f.txt=", so
            // "f.txt=one 0" gives "one 0".
            const QByteArray base = round == 0 ? QByteArray("base") : filesOf("race").first().mid(6).toUtf8();
            const HeaderList current{{"If-Match", quoted(versionOf(base))}};
            const QByteArray one = "one " + QByteArray::number(round), two = "two " + QByteArray::number(round);
            // Both requests are started before either is waited for; finishing the first here
            // would leave no race.
            QNetworkReply *first = _http->startUpload(api("/files"), _ann.token, &path, one, "f", {}, current);
            QNetworkReply *second = _http->startUpload(api("/files"), _ann.token, &path, two, "f", {}, current);
            const HttpAnswer a = ServerTestClient::finish(first);
            const HttpAnswer b = ServerTestClient::finish(second);
            // Either upload may win, so the statuses are sorted before comparing: one 200 and one
            // 412.
            QCOMPARE(QList<int>({qMin(a.status, b.status), qMax(a.status, b.status)}), QList<int>({200, 412}));
            // The file must hold the bytes of the upload that was told 200, not just those of
            // either one.
            QCOMPARE(filesOf("race"), QStringList{"f.txt=" + QString::fromLatin1(a.status == 200 ? one : two)});
        }
    }

    void uploadsCheckTheDigestSent()
    {
        QCOMPARE(put("digest/f.txt", "kept").status, 200);
        // The digest belongs to other bytes, so the upload counts as damaged on its way and must
        // be refused.
        QCOMPARE(put("digest/f.txt", "sent", {}, {{"sha256", versionOf("other bytes")}}).status, 400);
        QCOMPARE(filesOf("digest"), QStringList{"f.txt=kept"});
        // The refused upload replaced nothing, so no version may have been kept either.
        QCOMPARE(versions("digest/f.txt"), QJsonArray());
        // Hex digits in capitals are the same digest.
        QCOMPARE(put("digest/f.txt", "sent", {}, {{"sha256", versionOf("sent").toUpper()}}).status, 200);
        QCOMPARE(filesOf("digest"), QStringList{"f.txt=sent"});
    }

    void replacedAndDeletedFilesAreKeptAndRestored()
    {
        const QString path = QStringLiteral("kept/notes/a.md");
        // After these three steps "one" has been replaced and "two two" deleted, so both are kept
        // and no live file is left.
        QCOMPARE(put(path, "one").status, 200);
        QCOMPARE(put(path, "two two").status, 200);
        QCOMPARE(_http->send("DELETE", api("/files?path=" + q(path)), _ann.token).status, 200);
        const QJsonArray kept = versions(path);
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept[0].toObject().value("version").toString().toLatin1(), versionOf("two two"));
        // The size in bytes of "two two".
        QCOMPARE(kept[0].toObject().value("size").toInt(), 7);
        // The mark tells how a version left: "two two" went by a delete, while "one" below was
        // merely replaced.
        QCOMPARE(kept[0].toObject().value("deleted").toBool(), true);
        QCOMPARE(kept[1].toObject().value("version").toString().toLatin1(), versionOf("one"));
        QCOMPARE(kept[1].toObject().value("deleted").toBool(), false);
        // The trailing Z marks the time as UTC.
        QVERIFY(kept[1].toObject().value("modified").toString().endsWith('Z'));

        // The path has no live file at this point, so restoring has to create it again.
        const HttpAnswer restored = restore(path, versionOf("one"));
        QCOMPARE(restored.status, 200);
        QCOMPARE(objectOf(restored.body).value("version").toString().toLatin1(), versionOf("one"));
        QCOMPARE(filesOf("kept"), QStringList{"notes/a.md=one"});
        // The listing also has an entry for the folder notes, which comes before the file in it,
        // so the file is last.
        QCOMPARE(entries("kept").last().version.toLatin1(), versionOf("one"));
        // Restoring over a file keeps that one.
        QCOMPARE(put(path, "three").status, 200);
        // Here a live "three" stands in the way. It must become the newest kept version, or a
        // restore would itself lose data.
        QCOMPARE(restore(path, versionOf("two two")).status, 200);
        QCOMPARE(filesOf("kept"), QStringList{"notes/a.md=two two"});
        QCOMPARE(versions(path).first().toObject().value("version").toString().toLatin1(), versionOf("three"));

        QCOMPARE(restore(path, versionOf("never stored")).status, 404);
        QCOMPARE(restore("kept/other.md", versionOf("one")).status, 404); // kept of another path only
        // A path that climbs out of the repository is a bad request, not merely an unknown
        // version.
        QCOMPARE(restore("../x", versionOf("one")).status, 400);
        QCOMPARE(versions("never/there"), QJsonArray());

        // A folder delete keeps every file in it.
        QCOMPARE(put("kept/notes/b.md", "bee").status, 200);
        QCOMPARE(_http->send("DELETE", api("/directories?path=kept/notes"), _ann.token).status, 200);
        QCOMPARE(versions("kept/notes/b.md").first().toObject().value("deleted").toBool(), true);
        // The folder notes went with the delete, so the restore has to make it again. Of the two
        // files that were in it, just the one asked for comes back.
        QCOMPARE(restore("kept/notes/b.md", versionOf("bee")).status, 200);
        QCOMPARE(filesOf("kept"), QStringList{"notes/b.md=bee"});
    }

    // Kept bytes are stored under their version, so two paths with equal content share one object
    // while each has its own entry in its list.
    void sameContentIsStoredOnce()
    {
        const int before = objectCount();
        for (const QString path : {"once/a.txt", "once/b.txt"}) {
            QCOMPARE(put(path, "the same bytes, twice kept").status, 200);
            // The replacement differs per path and stays live, so it adds no object. What is kept
            // is the same content twice: two entries, but one object more than before.
            QCOMPARE(put(path, "replaced " + path.toUtf8()).status, 200);
        }
        QCOMPARE(versions("once/a.txt").size(), 1);
        QCOMPARE(versions("once/b.txt").size(), 1);
        QCOMPARE(objectCount(), before + 1);
    }

    // Files changed in the data folder directly: in place, or swapped for one of the same size
    // and time (only the inode tells).
    void indexSeesChangesBehindTheServer_data()
    {
        QTest::addColumn<bool>("sameSizeAndTime");
        QTest::newRow("written in place") << false;
        QTest::newRow("swapped, same size and time") << true;
    }
    void indexSeesChangesBehindTheServer()
    {
        QFETCH(bool, sameSizeAndTime);
        // Gives f0.txt and f1.txt. In the second row both exist, and f1.txt sorts last, so last()
        // is the row's own file.
        const QString path = QStringLiteral("behind/f%1.txt").arg(int(sameSizeAndTime));
        QCOMPARE(put(path, "by the server").status, 200);
        // Makes the server list the file before it is changed, so that it has a version on record
        // that can go out of date.
        QCOMPARE(entries("behind").last().version.toLatin1(), versionOf("by the server"));
        // As long as "by the server", 13 bytes each. The size therefore gives nothing away in
        // either row, and the write in place shows by its time alone.
        const QByteArray changed = "by the admin!";
        if (sameSizeAndTime) {
            struct stat before;
            QCOMPARE(::stat(QFile::encodeName(local(path)).constData(), &before), 0);
            const QString swap = local(path) + ".swap";
            // The new file is made while the old one still exists, so it is sure to have another
            // inode.
            writeFile(swap, changed);
            // Copied with their nanoseconds, as a time rounded to seconds could already give the
            // swap away.
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(swap).constData(), times, 0), 0);
            // The rename replaces the old file in one step and keeps the times just set.
            QCOMPARE(::rename(QFile::encodeName(swap).constData(), QFile::encodeName(local(path)).constData()), 0);
        } else {
            writeFile(local(path), changed);
        }
        const QList<MetadataEntry> listed = entries("behind");
        QCOMPARE(listed.last().version.toLatin1(), versionOf(changed));
        // The condition is checked against what is on disk now. Going by the version last uploaded
        // would let this through and overwrite the outside change.
        QCOMPARE(put(path, "late", {{"If-Match", quoted(versionOf("by the server"))}}).status, 412);
        QCOMPARE(put(path, "late", {{"If-Match", quoted(versionOf(changed))}}).status, 200);
    }

    void listingTagAnswersNotModifiedUntilAChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("upload") << "upload";
        QTest::newRow("folder") << "folder";
        QTest::newRow("rename") << "rename";
        QTest::newRow("delete") << "delete";
        QTest::newRow("restore") << "restore";
    }
    void listingTagAnswersNotModifiedUntilAChange()
    {
        QFETCH(QString, change);
        const QString ws = "tag-" + change;
        QCOMPARE(put(ws + "/f.txt", "v1").status, 200);
        // The second upload leaves v1 among the kept versions, which the restore row needs.
        QCOMPARE(put(ws + "/f.txt", "v2").status, 200);
        const HttpAnswer first = listing(ws);
        QCOMPARE(first.status, 200);
        QVERIFY(first.etag.startsWith('"'));
        // Sending back the tag of an unchanged listing must give 304 without a body.
        const HttpAnswer again = listing(ws, {{"If-None-Match", first.etag}});
        QCOMPARE(again.status, 304);
        QVERIFY(again.body.isEmpty());
        // A change elsewhere leaves this workspace's listing as it was.
        QCOMPARE(put("tag-elsewhere/x.txt", change.toUtf8()).status, 200);
        // The tag belongs to one workspace: a write in another must not make clients fetch this
        // listing again.
        QCOMPARE(listing(ws, {{"If-None-Match", first.etag}}).status, 304);

        // Each row makes a single change. The folder row adds no file and the rename row no new
        // content, so a tag made from file versions alone would miss them.
        if (change == "upload")
            QCOMPARE(put(ws + "/f.txt", "v3").status, 200);
        else if (change == "folder")
            QCOMPARE(_http->send("POST", api("/folder?folderPath=" + ws + "/sub"), _ann.token).status, 201);
        else if (change == "rename")
            QCOMPARE(_http->send("PUT", api("/files?oldPath=" + ws + "/f.txt&newPath=" + ws + "/g.txt"), _ann.token).status, 200);
        else if (change == "delete")
            QCOMPARE(_http->send("DELETE", api("/files?path=" + ws + "/f.txt"), _ann.token).status, 200);
        else
            QCOMPARE(restore(ws + "/f.txt", versionOf("v1")).status, 200);
        const HttpAnswer changed = listing(ws, {{"If-None-Match", first.etag}});
        QCOMPARE(changed.status, 200);
        // A new body under the old tag would make the next conditional request answer 304 wrongly.
        QVERIFY(changed.etag != first.etag);
        QVERIFY(!changed.body.isEmpty());
    }

    void reservedNamesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        // Counted from the repository's root, except for archive-entry, where it is the name
        // inside the zip and so relative to ws.
        QTest::addColumn<QString>("path");
        QTest::newRow("upload into .config") << "upload" << ".config/a.txt";
        for (const char *name : {"sync.db", "sync.db-wal", "sync.db-shm", ".workspace"})
            QTest::newRow(qPrintable(QStringLiteral("upload %1").arg(name))) << "upload" << QStringLiteral("ws/.config/") + name;
        QTest::newRow("folder .config") << "folder" << ".config";
        QTest::newRow("folder in .config") << "folder" << ".config/sub";
        QTest::newRow("rename into .config") << "rename" << ".config/a.txt";
        QTest::newRow("rename onto the journal") << "rename" << "ws/.config/sync.db";
        QTest::newRow("archive of .config") << "archive" << ".config";
        QTest::newRow("archive entry the journal") << "archive-entry" << ".config/sync.db";
    }
    void reservedNamesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        // Repeated for each row; it puts ws back to the one file that the last check expects.
        QCOMPARE(put("ws/a.txt", "mine").status, 200);
        QTemporaryDir scratch;
        int status = 0;
        if (kind == "upload")
            status = put(path, "x").status;
        else if (kind == "folder")
            status = _http->send("POST", api("/folder?folderPath=" + q(path)), _ann.token).status;
        else if (kind == "rename")
            status = _http->send("PUT", api("/files?oldPath=ws/a.txt&newPath=" + q(path)), _ann.token).status;
        else if (kind == "archive")
            status = _http->upload(api("/workspaces/" + path), _ann.token, nullptr, zipOf({{"a.txt", "x"}}, scratch.path()),
                                   "ws.zip").status;
        else
            status = _http->upload(api("/workspaces/ws"), _ann.token, nullptr,
                                   zipOf({{"b.txt", "x"}, {path.toUtf8(), "x"}}, scratch.path()), "ws.zip").status;
        QCOMPARE(status, 400);
        // A 400 is not enough: a folder made on the way to the refusal would show up here.
        QVERIFY(!QFileInfo::exists(local(".config")));
        QVERIFY(!QFileInfo::exists(local("ws/.config")));
        // b.txt is the harmless entry sent next to the reserved one. It must be missing too, as an
        // archive is refused as a whole.
        QVERIFY(!QFileInfo::exists(local("ws/b.txt")));
        QCOMPARE(filesOf("ws"), QStringList{"a.txt=mine"});
    }

    void reservedNamesAreNeverListed()
    {
        // This puts a .config in the repository's root, whose absence reservedNamesAreRefused()
        // checks, so this test has to stay after it.
        writeFile(local(".config/settings.json"), "{}");
        for (const char *name : {"sync.db", "sync.db-wal", "sync.db-shm", ".workspace"})
            writeFile(local(QStringLiteral("hidden/.config/") + name), "journal");
        writeFile(local("hidden/.config/theme.css"), "body {}");
        const QJsonArray workspaces =
            QJsonDocument::fromJson(_http->send("GET", api("/workspaces"), _ann.token).body).array();
        // contains() compares whole values, so the entries must be objects with a name and nothing
        // else. The check for "hidden" shows that they are; without it this one could pass for the
        // wrong reason.
        QVERIFY(!workspaces.contains(QJsonObject{{"name", ".config"}}));
        QVERIFY(workspaces.contains(QJsonObject{{"name", "hidden"}}));
        QCOMPARE(listing(".config").status, 400);
        QStringList paths;
        for (const MetadataEntry &entry : entries("hidden"))
            paths << entry.path;
        // Inside a workspace .config is an ordinary folder, listed with theme.css; the journal
        // files and .workspace are what must stay out.
        QCOMPARE(paths, QStringList({".config", ".config/theme.css"}));
        // The file does exist on disk, so the refusal comes from its name.
        QCOMPARE(_http->send("GET", api("/files?path=hidden/.config/sync.db"), _ann.token).status, 400);
    }

    // Versions kept longer than the retention go at the start, with the bytes no other needs.
    void retentionPrunesOldVersionsAtStart()
    {
        // Has a server and data folder of its own, since it stops the server and starts it again
        // with another option.
        QTemporaryDir dir;
        ReferenceServer server(dir.filePath("data"));
        const ReferenceServer::Session bea = server.startWithUser("bea@example.org", "bea's password");
        QVERIFY(!bea.token.isEmpty());
        ServerTestClient http(server.url());
        const QString api = "/api/" + bea.repositoryId;
        const auto upload = [&](const QString &path, const QByteArray &content) {
            return http.upload(api + "/files", bea.token, &path, content).status;
        };
        QCOMPARE(upload("ws/old.txt", "old one"), 200);
        QCOMPARE(upload("ws/old.txt", "old two"), 200);
        const QString oldObject = dir.filePath("data/meta/" + bea.repositoryId + "/versions/" +
                                               versionOf("old one").left(2) + "/" + versionOf("old one"));
        // Shows that the path built above is right: versions/, the first two hex digits, then the
        // full version. Otherwise the check at the end that the file is gone would prove nothing.
        QVERIFY(QFileInfo::exists(oldObject));
        // The old versions grow older than the three seconds the next start keeps.
        QTest::qWait(3500);
        // Uploaded after the wait, so "new one" is still younger than three seconds at the
        // restart, provided that follows promptly.
        QCOMPARE(upload("ws/new.txt", "new one"), 200);
        QCOMPARE(upload("ws/new.txt", "new two"), 200);
        server.stop();

        // Starts on the same data folder, now with the short retention.
        QVERIFY(server.start({"--keep-versions-seconds", "3"}));
        ServerTestClient again(server.url());
        const ReferenceServer::Session session = server.login("bea@example.org", "bea's password");
        const auto keptNow = [&](const QString &path) {
            return QJsonDocument::fromJson(again.send("GET", api + "/versions?path=" + path, session.token).body)
                .array()
                .size();
        };
        // Polls for up to ten seconds, so the pruning need not be finished when the server starts
        // to answer.
        QTRY_COMPARE_WITH_TIMEOUT(keptNow("ws/old.txt"), 0, 10000);
        QCOMPARE(keptNow("ws/new.txt"), 1);
        // The live file holds "old two" and no kept version has the bytes of "old one", so the
        // object itself must go, not just its entry.
        QVERIFY(!QFileInfo::exists(oldObject));
    }
};

// Gives the tests a QCoreApplication: the event loop that the network requests need, without a
// display.
QTEST_GUILESS_MAIN(TestServerVersions)
#include "tst_ServerVersions.moc"
