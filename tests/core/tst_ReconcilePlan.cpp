// The reconciliation's decisions: local listing, server listing and journal -> actions.
#include "core/sync/ReconcilePlan.h"
#include "core/util/ContentHash.h"

#include <QtTest>

namespace {
// A content label ("1", "2") as the digest the server would list for it.
QString digest(const QString &label)
{
    return ContentHash::of(label.toUtf8());
}

quint64 inodeOf(const QString &path)
{
    return qHash(path) | 1;
}

// The three inputs of ReconcilePlan::make(). The journal is keyed by the path without a trailing
// slash, for folders as well as files.
struct Sides {
    QList<LocalItem> local;
    QList<MetadataEntry> server;
    QHash<QString, JournalRow> journal;
};

// Entries written "path:label" for a file with that content, "path/" for a folder. A local
// entry may end "@other" to carry the inode the journal knows for other (a rename here).
Sides sidesOf(const QStringList &local, const QStringList &server, const QStringList &journal)
{
    Sides sides;
    // The journal has to be built first, because the local entries below look up their row in it
    // to choose a modification time.
    for (const QString &text : journal) {
        JournalRow row;
        row.path = text.endsWith(u'/') ? text.chopped(1) : text.section(u':', 0, 0);
        row.isFolder = text.endsWith(u'/');
        row.inode = inodeOf(row.path);
        if (!row.isFolder) {
            row.hash = digest(text.section(u':', 1));
            // The server entries below also use the digest of their label as version, so equal
            // labels in journal and server mean nothing changed there.
            row.version = row.hash;
            row.size = 10;
            row.mtimeNs = 1000;
        }
        sides.journal.insert(row.path, row);
    }
    for (const QString &text : local) {
        LocalItem item;
        const QString body = text.section(u'@', 0, 0);
        const QString inodeFrom = text.contains(u'@') ? text.section(u'@', 1) : QString();
        item.isFolder = body.endsWith(u'/');
        item.path = item.isFolder ? body.chopped(1) : body.section(u':', 0, 0);
        const QString origin = inodeFrom.isEmpty() ? item.path : inodeFrom;
        item.inode = inodeOf(origin);
        if (!item.isFolder) {
            item.hash = digest(body.section(u':', 1));
            item.size = 10;
            const auto row = sides.journal.constFind(origin);
            item.mtimeNs = row != sides.journal.constEnd() && row->hash == item.hash ? 1000 : 2000;
        }
        sides.local << item;
    }
    for (const QString &text : server) {
        MetadataEntry entry;
        const bool folder = text.endsWith(u'/');
        entry.path = folder ? text.chopped(1) : text.section(u':', 0, 0);
        entry.type = folder ? MetadataEntry::directoryType : MetadataEntry::fileType;
        // One fixed time for all entries, so that a difference between server and journal can come
        // only from the version.
        entry.modified = QStringLiteral("2026-12-15T10:00:00.000Z");
        if (!folder) {
            entry.size = 10;
            entry.version = digest(text.section(u':', 1));
        }
        sides.server << entry;
    }
    return sides;
}

QString kindName(SyncAction::Kind kind)
{
    using Kind = SyncAction::Kind;
    // There is no default case, so compilers that warn about unhandled enumerators point here when
    // a kind is added. The empty string after the switch is for values outside the enumeration.
    switch (kind) {
    case Kind::renameOnServer: return QStringLiteral("renameOnServer");
    case Kind::moveLocal: return QStringLiteral("moveLocal");
    case Kind::createServerFolder: return QStringLiteral("createServerFolder");
    case Kind::createLocalFolder: return QStringLiteral("createLocalFolder");
    case Kind::upload: return QStringLiteral("upload");
    case Kind::download: return QStringLiteral("download");
    case Kind::keepBoth: return QStringLiteral("keepBoth");
    case Kind::record: return QStringLiteral("record");
    case Kind::deleteOnServer: return QStringLiteral("deleteOnServer");
    case Kind::trashLocal: return QStringLiteral("trashLocal");
    case Kind::deleteServerFolder: return QStringLiteral("deleteServerFolder");
    case Kind::forget: return QStringLiteral("forget");
    case Kind::refused: return QStringLiteral("refused");
    }
    return {};
}

// "upload a.md", "renameOnServer a.md>b.md"; an upload without a base is "upload+ a.md".
QStringList describe(const QList<SyncAction> &actions)
{
    QStringList lines;
    for (const SyncAction &action : actions) {
        QString line = kindName(action.kind);
        // The plus sets an upload that replaces a known server version apart from one that expects
        // no file there, two cases the kind alone would not tell apart.
        if (action.kind == SyncAction::Kind::upload && !action.base)
            line += u'+';
        line += u' ' + action.path;
        if (!action.newPath.isEmpty())
            line += u'>' + action.newPath;
        lines << line;
    }
    return lines;
}

// A fixed moment keeps the conflict names predictable: 14:03:27 becomes "1403" in them. It is
// local time, so the expected text does not depend on the zone of the machine.
QDateTime now()
{
    return QDateTime(QDate(2026, 12, 15), QTime(14, 3, 27), Qt::LocalTime);
}
} // namespace

class TestReconcilePlan : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the local, server and journal listings in the notation of sidesOf(), then the
    // expected actions in that of describe(). The lists are compared whole, so the order of the
    // actions is part of what is expected.
    void decidesByContentAndVersions_data()
    {
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QStringList>("journal");
        QTest::addColumn<QStringList>("actions");
        const QStringList none;
        const QStringList a1{"a.md:1"};
        QTest::newRow("unchanged") << a1 << a1 << a1 << none;
        QTest::newRow("edited here") << QStringList{"a.md:2"} << a1 << a1 << QStringList{"upload a.md"};
        QTest::newRow("edited on the server") << a1 << QStringList{"a.md:2"} << a1 << QStringList{"download a.md"};
        // Three different labels: 2 here and 3 on the server both differ from the journal's 1, so
        // neither side may simply overwrite the other.
        QTest::newRow("edited on both sides") << QStringList{"a.md:2"} << QStringList{"a.md:3"} << a1
                                              << QStringList{"keepBoth a.md"};
        // Both sides left the journal's 1 but arrived at the same 2, so no content has to move and
        // only the journal is brought up to date.
        QTest::newRow("edited alike on both sides") << QStringList{"a.md:2"} << QStringList{"a.md:2"} << a1
                                                    << QStringList{"record a.md"};
        QTest::newRow("never synced, the same file") << a1 << a1 << none << QStringList{"record a.md"};
        QTest::newRow("never synced, different files") << a1 << QStringList{"a.md:2"} << none
                                                       << QStringList{"keepBoth a.md"};
        QTest::newRow("new here") << a1 << none << none << QStringList{"upload+ a.md"};
        QTest::newRow("new on the server") << none << a1 << none << QStringList{"download a.md"};
        QTest::newRow("deleted here") << none << a1 << a1 << QStringList{"deleteOnServer a.md"};
        // An edit outweighs a deletion. The server has 2 where the journal has 1, so the file
        // comes back here instead of being deleted there.
        QTest::newRow("deleted here, edited there") << none << QStringList{"a.md:2"} << a1
                                                    << QStringList{"download a.md"};
        QTest::newRow("deleted on the server") << a1 << none << a1 << QStringList{"trashLocal a.md"};
        // The mirror case: the edit made here survives, and its upload has no base because the
        // server no longer lists the file.
        QTest::newRow("deleted there, edited here") << QStringList{"a.md:2"} << none << a1
                                                    << QStringList{"upload+ a.md"};
        QTest::newRow("gone on both sides") << none << none << a1 << QStringList{"forget a.md"};
        QTest::newRow("renamed here") << QStringList{"b.md:1@a.md"} << a1 << a1
                                      << QStringList{"renameOnServer a.md>b.md"};
        // The rename comes first, so the upload already uses the new path. It has a base, hence no
        // plus.
        QTest::newRow("renamed and edited here") << QStringList{"b.md:2@a.md"} << a1 << a1
                                                 << QStringList{"renameOnServer a.md>b.md", "upload b.md"};
        // Server entries carry no inode. What ties b.md to the missing a.md is the same content
        // version, 1.
        QTest::newRow("renamed on the server") << a1 << QStringList{"b.md:1"} << a1
                                               << QStringList{"moveLocal a.md>b.md"};
        // One rename covers the whole folder; d/x.md, which moved along with it, gets no action of
        // its own.
        QTest::newRow("folder renamed here")
            << QStringList{"e/@d", "e/x.md:1@d/x.md"} << QStringList{"d/", "d/x.md:1"} << QStringList{"d/", "d/x.md:1"}
            << QStringList{"renameOnServer d>e"};
        // Unlike a folder renamed here, this one is followed through its file: x.md is matched by
        // content and moved, and the old folder is trashed last, when the file has left it.
        QTest::newRow("folder renamed on the server")
            << QStringList{"d/", "d/x.md:1"} << QStringList{"e/", "e/x.md:1"} << QStringList{"d/", "d/x.md:1"}
            << QStringList{"moveLocal d/x.md>e/x.md", "createLocalFolder e", "trashLocal d"};
        // Files go before folders and d/e before d, so no folder is deleted while something listed
        // is still inside it.
        QTest::newRow("folder deleted here")
            << none << QStringList{"d/", "d/x.md:1", "d/e/", "d/e/y.md:1"}
            << QStringList{"d/", "d/x.md:1", "d/e/", "d/e/y.md:1"}
            << QStringList{"deleteOnServer d/e/y.md", "deleteOnServer d/x.md", "deleteServerFolder d/e",
                           "deleteServerFolder d"};
        // d/y.md is not in the journal, so it is new on the server and must be kept. That brings
        // the folder back here, while x.md, unchanged since the last sync, is still deleted there.
        QTest::newRow("folder deleted here, added to there")
            << none << QStringList{"d/", "d/x.md:1", "d/y.md:2"} << QStringList{"d/", "d/x.md:1"}
            << QStringList{"createLocalFolder d", "download d/y.md", "deleteOnServer d/x.md"};
        // Nothing inside was changed or added, so trashing the topmost folder takes its contents
        // along in one action.
        QTest::newRow("folder deleted on the server")
            << QStringList{"d/", "d/x.md:1", "d/e/", "d/e/y.md:1"} << none
            << QStringList{"d/", "d/x.md:1", "d/e/", "d/e/y.md:1"} << QStringList{"trashLocal d"};
        QTest::newRow("folder deleted there, added to here")
            << QStringList{"d/", "d/x.md:1", "d/y.md:2"} << none << QStringList{"d/", "d/x.md:1"}
            << QStringList{"createServerFolder d", "upload+ d/y.md", "trashLocal d/x.md"};
        QTest::newRow("new folders, parents first")
            << QStringList{"n/", "n/m/", "n/m/z.md:1"} << none << none
            << QStringList{"createServerFolder n", "createServerFolder n/m", "upload+ n/m/z.md"};
        // A refused path yields an action of its own and so stays visible in the plan, unlike the
        // left-out names further down, which yield none.
        QTest::newRow("a path out of the workspace") << none << QStringList{"../x.md:1"} << none
                                                     << QStringList{"refused ../x.md"};
        QTest::newRow("the journal's own file") << none << QStringList{".config/sync.db:1"} << none
                                                << QStringList{"refused .config/sync.db"};
        QTest::newRow("what listings leave out") << none << QStringList{"x.tmp:1", ".git/config:1"} << none << none;
        // The same path is a folder here and a file on the server. Neither may replace the other,
        // so the plan refuses it.
        QTest::newRow("a folder facing a file") << QStringList{"a.md/"} << a1 << none
                                                << QStringList{"refused a.md"};
    }
    void decidesByContentAndVersions()
    {
        QFETCH(QStringList, local);
        QFETCH(QStringList, server);
        QFETCH(QStringList, journal);
        QFETCH(QStringList, actions);
        const Sides sides = sidesOf(local, server, journal);
        QCOMPARE(describe(ReconcilePlan::make(sides.local, sides.server, sides.journal, now())), actions);
    }

    // Only files the journal does not know, or whose status moved, are read for their content.
    void hashesOnlyWhatMayHaveChanged()
    {
        // edited.md has the time 2000 against the journal's 1000, new.md has no row, and same.md
        // agrees with its row. The folder d has no content to read.
        const Sides sides = sidesOf({"same.md:1", "edited.md:2", "new.md:1", "d/"}, {},
                                    {"same.md:1", "edited.md:1", "d/"});
        QCOMPARE(ReconcilePlan::pathsToHash(sides.local, sides.journal), (QSet<QString>{"edited.md", "new.md"}));
    }

    // Clocks decide nothing: times far off, or the same instant written in any zone, change no plan.
    void clocksDecideNothing()
    {
        Sides sides = sidesOf({"a.md:1"}, {"a.md:1"}, {"a.md:1"});
        // Only the listed time changes; the version remains the digest the journal knows. The last
        // value names no zone at all.
        for (const QString modified : {"1970-01-01T00:00:00Z", "2100-01-01T00:00:00.000Z", "2026-10-25T01:30:00"}) {
            sides.server[0].modified = modified;
            QCOMPARE(describe(ReconcilePlan::make(sides.local, sides.server, sides.journal, now())), QStringList());
        }
    }

    // A server that lists no versions: its size and time stand in for them.
    void serverWithoutVersions()
    {
        Sides sides = sidesOf({"a.md:1"}, {"a.md:1"}, {"a.md:1"});
        sides.server[0].version.clear();
        sides.journal["a.md"].version = ReconcilePlan::versionOf(sides.server[0]);
        QCOMPARE(describe(ReconcilePlan::make(sides.local, sides.server, sides.journal, now())), QStringList());
        sides.server[0].modified = QStringLiteral("2026-12-15T11:00:00.000Z");
        QCOMPARE(describe(ReconcilePlan::make(sides.local, sides.server, sides.journal, now())),
                 QStringList{"download a.md"});
    }

    void conflictNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        const QString stamp = QStringLiteral(" (conflict 2026-12-15 1403)");
        QTest::newRow("plain") << "Notes/plan.md" << QStringList() << "Notes/plan" + stamp + ".md";
        // When the first name is taken, a counter starting at 2 goes inside the parentheses, so
        // the extension stays last.
        QTest::newRow("taken") << "plan.md" << QStringList{"plan" + stamp + ".md"}
                               << "plan (conflict 2026-12-15 1403 2).md";
        QTest::newRow("no extension") << "README" << QStringList() << "README" + stamp;
        const QString longBase = QString(250, u'é');
        // Each é takes 2 bytes in UTF-8. The stamp has 27 bytes and ".md" has 3, which leaves 225
        // of 255: 112 letters make 224 bytes, and a 113th would bring the name to 256.
        QTest::newRow("cut to 255 bytes") << longBase + ".md" << QStringList()
                                          << QString(112, u'é') + stamp + ".md";
    }
    void conflictNames()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        const QString name =
            ReconcilePlan::conflictName(path, now(), [&taken](const QString &candidate) { return taken.contains(candidate); });
        QCOMPARE(name, expected);
        // The bound holds for the last path component and is counted in bytes, not in characters.
        QVERIFY(name.section(u'/', -1).toUtf8().size() <= 255);
    }
};

QTEST_GUILESS_MAIN(TestReconcilePlan)
#include "tst_ReconcilePlan.moc"
