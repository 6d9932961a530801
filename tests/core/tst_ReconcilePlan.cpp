// The reconciliation's decisions: local entry, server entry and the last sync's entry -> actions.
// Local time runs 5 h 30 min ahead of UTC here, so that texts with and without a zone differ.
#include "sync/ReconcilePlan.h"
#include "sync/SyncProtocol.h"

#include <QtTest>

#include <ctime>

namespace {
// Made when asked: main sets the time zone after static initialisation.
QDateTime syncTime()
{
    return QDateTime(QDate(2026, 12, 15), QTime(14, 3, 27), Qt::LocalTime);
}
const QString conflictStamp = QStringLiteral(" (conflict 2026-12-15 1403)");

// "10:00" -> "2026-12-15T10:00:00.000" (local time, as the client writes it); other texts as they are.
QString timeText(const QString &text)
{
    return text.size() == 5 ? QStringLiteral("2026-12-15T%1:00.000").arg(text) : text;
}

// "file 10:00 [size]", "directory 10:00" or "" (no entry) -> entries of path.
QList<MetadataEntry> entriesOf(const QString &path, const QString &entryText)
{
    if (entryText.isEmpty())
        return {};
    const QStringList parts = entryText.split(u' ');
    MetadataEntry entry;
    entry.path = path;
    entry.type = parts.at(0);
    entry.modified = timeText(parts.value(1));
    entry.size = parts.value(2, QStringLiteral("5")).toLongLong();
    return {entry};
}

QString kindName(SyncAction::Kind kind)
{
    switch (kind) {
    case SyncAction::Kind::createServerFolder: return QStringLiteral("createServerFolder");
    case SyncAction::Kind::upload: return QStringLiteral("upload");
    case SyncAction::Kind::createLocalFolder: return QStringLiteral("createLocalFolder");
    case SyncAction::Kind::download: return QStringLiteral("download");
    case SyncAction::Kind::keepLocalCopyThenDownload: return QStringLiteral("keepLocalCopyThenDownload");
    case SyncAction::Kind::keepServerCopyThenUpload: return QStringLiteral("keepServerCopyThenUpload");
    case SyncAction::Kind::refused: return QStringLiteral("refused");
    }
    return {};
}

// "kind path[ channel][ -> conflict path[ channel]]", conflict stamps written as "~".
QStringList describe(const QList<SyncAction> &actions)
{
    QStringList lines;
    for (const SyncAction &action : actions) {
        QString line = kindName(action.kind) + u' ' + action.path;
        if (action.overChannel)
            line += QStringLiteral(" channel");
        if (!action.conflictPath.isEmpty())
            line += QStringLiteral(" -> ") + action.conflictPath;
        if (action.copyOverChannel)
            line += QStringLiteral(" channel");
        lines << line.replace(conflictStamp, QStringLiteral("~"));
    }
    return lines;
}
} // namespace

class TestReconcilePlan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(syncTime().offsetFromUtc(), 5 * 3600 + 1800); }

    void decidesEachPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("local");  // "file 10:00 [size]", "directory 10:00" or "" for none
        QTest::addColumn<QString>("server"); // likewise
        QTest::addColumn<QString>("base");   // "none": no record; "": a record without the path; else a time
        QTest::addColumn<QStringList>("actions");
        const QString large = QString::number(SyncProtocol::largeFileThreshold + 1);
        const QString limit = QString::number(SyncProtocol::largeFileThreshold);

        // One side only.
        QTest::newRow("local only file") << "a.md" << "file 10:00" << "" << "none" << QStringList{"upload a.md"};
        QTest::newRow("local only, 9,961,472 bytes: HTTP") << "a.md" << "file 10:00 " + limit << "" << "none"
                                                            << QStringList{"upload a.md"};
        QTest::newRow("local only, a byte more: channel") << "a.md" << "file 10:00 " + large << "" << "none"
                                                           << QStringList{"upload a.md channel"};
        QTest::newRow("local only folder") << "Old" << "directory 10:00" << "" << "none"
                                           << QStringList{"createServerFolder Old"};
        QTest::newRow("server only file") << "b.md" << "" << "file 10:00" << "none" << QStringList{"download b.md"};
        QTest::newRow("server only, large: channel") << "b.md" << "" << "file 10:00 " + large << "none"
                                                      << QStringList{"download b.md channel"};
        QTest::newRow("server only folder") << "New" << "" << "directory 10:00" << "none"
                                            << QStringList{"createLocalFolder New"};
        QTest::newRow("deleted here since the last sync: still fetched, nothing is removed")
            << "b.md" << "" << "file 10:00" << "10:00" << QStringList{"download b.md"};

        // Paths from the server.
        for (const char *path : {"../x.md", "/etc/passwd", "C:/x.md", "a/../../x.md", "a//b.md", "a\\..\\x.md"})
            QTest::newRow(qPrintable(QStringLiteral("unsafe server path %1").arg(path)))
                << path << "" << "file 10:00" << "none" << QStringList{QStringLiteral("refused ") + path};
        QTest::newRow("server path the listing ignores: swap file") << "a.md.swp" << "" << "file 10:00" << "none"
                                                                    << QStringList{};
        QTest::newRow("server path the listing ignores: .git") << ".git/config" << "" << "file 10:00" << "none"
                                                               << QStringList{};
        QTest::newRow("server path the listing ignores: the record") << ".config/.workspace" << ""
                                                                     << "file 10:00" << "none" << QStringList{};

        // Both sides: instants, not texts.
        QTest::newRow("same text") << "a.md" << "file 10:00" << "file 10:00" << "none" << QStringList{};
        QTest::newRow("same instant, server in UTC") << "a.md" << "file 15:30"
                                                     << "file 2026-12-15T10:00:00.000Z" << "none" << QStringList{};
        QTest::newRow("same instant, server with an offset")
            << "a.md" << "file 15:30" << "file 2026-12-15T11:00:00.000+01:00" << "none" << QStringList{};
        QTest::newRow("same instant, server with microseconds")
            << "a.md" << "file 15:30" << "file 2026-12-15T10:00:00.000999Z" << "none" << QStringList{};
        QTest::newRow("same instant, server without seconds")
            << "a.md" << "file 15:30" << "file 2026-12-15T10:00Z" << "none" << QStringList{};
        QTest::newRow("server's UTC text looks older but is newer")
            << "a.md" << "file 15:30" << "file 2026-12-15T10:00:00.001Z" << "none" << QStringList{"download a.md"};
        QTest::newRow("server's text looks newer but is older")
            << "a.md" << "file 15:30" << "file 2026-12-15T16:00:00.000+08:00" << "none" << QStringList{"upload a.md"};
        QTest::newRow("no record: local newer wins") << "a.md" << "file 10:00" << "file 09:00" << "none"
                                                     << QStringList{"upload a.md"};
        QTest::newRow("no record: server newer wins") << "a.md" << "file 09:00" << "file 10:00" << "none"
                                                      << QStringList{"download a.md"};
        QTest::newRow("no record: large newer local file") << "a.md" << "file 10:00 " + large
                                                           << "file 09:00" << "none"
                                                           << QStringList{"upload a.md channel"};
        QTest::newRow("folders on both sides are in step") << "Notes" << "directory 10:00" << "directory 09:00"
                                                           << "none" << QStringList{};
        QTest::newRow("file here, folder there") << "a" << "file 10:00" << "directory 09:00" << "none"
                                                 << QStringList{"refused a"};
        QTest::newRow("folder here, file there") << "a" << "directory 10:00" << "file 09:00" << "none"
                                                 << QStringList{"refused a"};
        QTest::newRow("local time no time") << "a.md" << "file yesterday" << "file 09:00" << "none"
                                            << QStringList{"refused a.md"};
        QTest::newRow("server time missing") << "a.md" << "file 10:00" << "file" << "none"
                                             << QStringList{"refused a.md"};

        // With the last sync's entries.
        QTest::newRow("changed here only") << "a.md" << "file 10:00" << "file 09:00" << "09:00"
                                           << QStringList{"upload a.md"};
        QTest::newRow("changed here only, to an older time") << "a.md" << "file 08:00" << "file 09:00" << "09:00"
                                                             << QStringList{"upload a.md"};
        QTest::newRow("changed on the server only") << "a.md" << "file 09:00" << "file 10:00" << "09:00"
                                                    << QStringList{"download a.md"};
        QTest::newRow("changed on the server only, record in UTC form")
            << "a.md" << "file 15:30" << "file 2026-12-15T11:00:00.000Z" << "2026-12-15T10:00:00.000Z"
            << QStringList{"download a.md"};
        QTest::newRow("changed on both sides, here later")
            << "Notes/plan.md" << "file 11:00" << "file 10:00" << "09:00"
            << QStringList{"keepServerCopyThenUpload Notes/plan.md -> Notes/plan~.md", "upload Notes/plan~.md"};
        QTest::newRow("changed on both sides, server later")
            << "plan.md" << "file 10:00" << "file 11:00" << "09:00"
            << QStringList{"keepLocalCopyThenDownload plan.md -> plan~.md", "upload plan~.md"};
        QTest::newRow("changed on both sides, large files")
            << "plan.md" << "file 11:00 " + large << "file 10:00 " + large << "09:00"
            << QStringList{"keepServerCopyThenUpload plan.md channel -> plan~.md channel", "upload plan~.md channel"};
        QTest::newRow("new on both sides since the last sync")
            << "plan.md" << "file 10:00" << "file 11:00" << ""
            << QStringList{"keepLocalCopyThenDownload plan.md -> plan~.md", "upload plan~.md"};
        QTest::newRow("server went back before the last sync")
            << "plan.md" << "file 10:00" << "file 08:00" << "10:00"
            << QStringList{"keepServerCopyThenUpload plan.md -> plan~.md", "upload plan~.md"};
        QTest::newRow("last sync's time unreadable") << "plan.md" << "file 10:00" << "file 11:00" << "garbage"
                                                     << QStringList{"keepLocalCopyThenDownload plan.md -> plan~.md",
                                                                    "upload plan~.md"};
        QTest::newRow("name without extension") << "Makefile" << "file 10:00" << "file 11:00" << "09:00"
                                                << QStringList{"keepLocalCopyThenDownload Makefile -> Makefile~",
                                                               "upload Makefile~"};
        QTest::newRow("name that starts with its only dot") << ".bashrc" << "file 10:00" << "file 11:00" << "09:00"
                                                            << QStringList{"keepLocalCopyThenDownload .bashrc -> .bashrc~",
                                                                           "upload .bashrc~"};
        QTest::newRow("two dots: the last one starts the extension")
            << "a/b.tar.gz" << "file 10:00" << "file 11:00" << "09:00"
            << QStringList{"keepLocalCopyThenDownload a/b.tar.gz -> a/b.tar~.gz", "upload a/b.tar~.gz"};
    }
    void decidesEachPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, local);
        QFETCH(QString, server);
        QFETCH(QString, base);
        QFETCH(QStringList, actions);
        std::optional<QList<MetadataEntry>> lastSync;
        if (base != QLatin1String("none"))
            lastSync = entriesOf(path, base.isEmpty() ? QString() : QStringLiteral("file ") + base);
        const QList<SyncAction> plan = ReconcilePlan::make(entriesOf(path, local), entriesOf(path, server), lastSync, syncTime());
        QCOMPARE(describe(plan), actions);
        for (const SyncAction &action : plan) {
            // Each action carries the entries it moves: the server's "modified" for a download's
            // file time, the sizes for the transfer.
            if (action.kind == SyncAction::Kind::download || action.kind == SyncAction::Kind::createLocalFolder)
                QCOMPARE(action.server, entriesOf(path, server).value(0));
            if (action.kind == SyncAction::Kind::refused)
                QVERIFY(!action.error.isEmpty());
        }
    }

    void conflictCopyTakesAFreeName()
    {
        // Names taken on either side and by an earlier conflict of the same plan are skipped.
        const auto entry = [](const QString &path, const QString &time) {
            return entriesOf(path, QStringLiteral("file ") + time).first();
        };
        const QString stamp = QStringLiteral("2026-12-15 1403");
        const QList<MetadataEntry> local{entry("plan.md", "10:00"), entry("plan (conflict " + stamp + ").md", "08:00")};
        const QList<MetadataEntry> server{entry("plan.md", "11:00"), entry("plan (conflict " + stamp + " 2).md", "08:00"),
                                          entry("plan (conflict " + stamp + ").md", "08:00")};
        const QList<MetadataEntry> base{entry("plan.md", "09:00")};
        const QList<SyncAction> plan = ReconcilePlan::make(local, server, base, syncTime());
        QCOMPARE(plan.size(), 3);
        QCOMPARE(plan[0].path, "plan (conflict " + stamp + " 2).md"); // server-only: fetched
        QCOMPARE(plan[1].conflictPath, "plan (conflict " + stamp + " 3).md");
        QCOMPARE(plan[2].path, plan[1].conflictPath);
        QCOMPARE(plan[2].local.modified, plan[1].local.modified); // the local version, copied with its time
    }

    void ordersFoldersBeforeTheirFiles()
    {
        const auto entry = [](const QString &path, const QString &entryText) { return entriesOf(path, entryText).first(); };
        // Given out of order, as a server may send them.
        const QList<MetadataEntry> local{entry("Old/x.md", "file 10:00"), entry("both.md", "file 11:00"),
                                         entry("Old", "directory 10:00"), entry("Old/Deep", "directory 10:00")};
        const QList<MetadataEntry> server{entry("New/y.md", "file 10:00"), entry("both.md", "file 10:00"),
                                          entry("New", "directory 10:00"), entry("New/y.md", "file 12:00")};
        QCOMPARE(describe(ReconcilePlan::make(local, server, std::nullopt, syncTime())),
                 (QStringList{"createServerFolder Old", "createServerFolder Old/Deep", "upload Old/x.md",
                              "createLocalFolder New", "download New/y.md", "upload both.md"}));
        // A later duplicate of a server path replaced the earlier one.
        QCOMPARE(ReconcilePlan::make(local, server, std::nullopt, syncTime())[4].server.modified,
                 timeText(QStringLiteral("12:00")));
    }
};

int main(int argc, char *argv[])
{
    qputenv("TZ", "IST-5:30");
    tzset();
    QCoreApplication app(argc, argv);
    TestReconcilePlan test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ReconcilePlan.moc"
