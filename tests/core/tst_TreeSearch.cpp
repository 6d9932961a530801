/*
 * Checks how folders are listed, sorted and searched, using real files in temporary folders. Most
 * tests build a small tree with makeTree, run one TreeSearch call on it and compare the outcome
 * with a list of expected rows. Flat listings are turned into text by namesOf, whole trees by
 * render, so order, nesting, kind and placeholders are compared in one step. Links, missing
 * folders, withdrawn permissions and a cancel flag set in advance cover the cases where a walk
 * must leave something out or stop.
 */
#include "FileBytes.h"
#include "core/storage/TreeSearch.h"
#include "core/util/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {
// The slash after a folder's name lets a plain list of strings check both order and kind.
QStringList namesOf(const QList<TreeEntry> &entries)
{
    QStringList names;
    for (const TreeEntry &entry : entries)
        names << entry.name + (entry.isFolder() ? QStringLiteral("/") : QString());
    return names;
}

// The rows of a tree as text, two blanks of indent per level: "name/" for folders, "name" for
// files, "(empty)" and "(error)" for placeholders.
void render(const TreeNode &node, int depth, QStringList &lines)
{
    // The node passed in gets no line itself, so a root without children renders as an empty list.
    for (const auto &child : node.children) {
        QString line = QString(depth * 2, u' ');
        if (child->isPlaceholder())
            line += child->placeholder == TreeNode::Placeholder::empty ? QStringLiteral("(empty)") : QStringLiteral("(error)");
        else
            line += child->name + (child->isFolder() ? QStringLiteral("/") : QString());
        lines << line;
        // Going down right after the parent's line puts a folder's content beneath it and before
        // its next sibling.
        render(*child, depth + 1, lines);
    }
}

QStringList render(const TreeNode &root)
{
    QStringList lines;
    // Depth 0 belongs to the root's children, so top-level rows have no indent and a row two
    // levels further down has four blanks.
    render(root, 0, lines);
    return lines;
}
} // namespace

class TestTreeSearch : public QObject {
    Q_OBJECT

private slots:
    void sortsFoldersFirstByCodeUnits_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("capitals before small letters, folders first")
            << QStringList{"b.md", "alpha/", "Zeta/", "C.txt"} << QStringList{"Zeta/", "alpha/", "C.txt", "b.md"};
        QTest::newRow("workspace of the acceptance check")
            << QStringList{"bravo.md", "Charlie.txt", "alpha/", "Zeta/"}
            << QStringList{"Zeta/", "alpha/", "Charlie.txt", "bravo.md"};
        // By code unit "." is 2E, digits start at 30, "_" is 5F and "a" is 61. Names are compared
        // character by character and not as numbers, so "10.txt" comes before "2.txt".
        QTest::newRow("digits and dots before letters")
            << QStringList{"a.md", "10.txt", "2.txt", ".hidden", "_x"}
            << QStringList{".hidden", "10.txt", "2.txt", "_x", "a.md"};
        // U+1F600 is stored as the surrogates D83D DE00, which sort before U+FF21 (a code point
        // order would put it after).
        QTest::newRow("surrogate pairs by code unit")
            << QStringList{QString::fromUtf16(u"\uFF21.txt"), QString::fromUtf16(u"\U0001F600.txt")}
            << QStringList{QString::fromUtf16(u"\U0001F600.txt"), QString::fromUtf16(u"\uFF21.txt")};
    }
    void sortsFoldersFirstByCodeUnits()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        makeTree(dir.path(), paths);
        QCOMPARE(namesOf(TreeSearch::sortAndFilterEntities(TreeSearch::listFolder(dir.path()), false)), expected);
    }

    // The expected rows differ only at the top level; the listing of sub is the same for both
    // values of the flag.
    void hidesConfigFolderUnlessAsked_data()
    {
        QTest::addColumn<bool>("showConfigFiles");
        QTest::addColumn<QStringList>("top");
        QTest::newRow("hidden") << false << QStringList{"sub/", "a.md"};
        QTest::newRow("shown") << true << QStringList{".config/", "sub/", "a.md"};
    }
    void hidesConfigFolderUnlessAsked()
    {
        QFETCH(bool, showConfigFiles);
        QFETCH(QStringList, top);
        QTemporaryDir dir;
        // sub holds a file named .config and a folder named .config2, two near misses that the
        // filter must leave alone.
        makeTree(dir.path(), {".config/x.json", "a.md", "sub/.config", "sub/.config2/"});
        QCOMPARE(namesOf(TreeSearch::sortAndFilterEntities(TreeSearch::listFolder(dir.path()), showConfigFiles)), top);
        // Only a folder of that name is hidden, at every level; a file named .config stays.
        QCOMPARE(namesOf(TreeSearch::sortAndFilterEntities(TreeSearch::listFolder(dir.path() + "/sub"), showConfigFiles)),
                 (QStringList{".config2/", ".config"}));
    }

    void listsKindsFollowingLinks()
    {
        QTemporaryDir dir;
        makeTree(dir.path(), {"folder/", "file.txt"});
        QVERIFY(QFile::link(dir.path() + "/folder", dir.path() + "/linkToFolder"));
        QVERIFY(QFile::link(dir.path() + "/file.txt", dir.path() + "/linkToFile"));
        // The target is never created, so this link leads nowhere.
        QVERIFY(QFile::link(dir.path() + "/nowhere", dir.path() + "/broken"));
        QHash<QString, TreeEntry::Kind> kinds;
        // Keyed by name, so the checks do not depend on the order in which listFolder returns its
        // entries.
        for (const TreeEntry &entry : TreeSearch::listFolder(dir.path()))
            kinds.insert(entry.name, entry.kind);
        // Five entries include the broken link: listFolder reports it, and it is the tree built
        // below that gives it no row.
        QCOMPARE(kinds.size(), 5);
        QCOMPARE(kinds["folder"], TreeEntry::Kind::folder);
        QCOMPARE(kinds["linkToFolder"], TreeEntry::Kind::folder);
        QCOMPARE(kinds["file.txt"], TreeEntry::Kind::file);
        QCOMPARE(kinds["linkToFile"], TreeEntry::Kind::file);
        QCOMPARE(kinds["broken"], TreeEntry::Kind::other);

        // A broken link takes no row, but its level is not empty either.
        makeTree(dir.path(), {"onlyBroken/", "nothing/"});
        QVERIFY(QFile::link(dir.path() + "/nowhere", dir.path() + "/onlyBroken/broken"));
        const auto tree = TreeSearch::listTree(dir.path(), {dir.path() + "/onlyBroken", dir.path() + "/nothing"}, false);
        QCOMPARE(render(*tree), (QStringList{"folder/", "linkToFolder/", "nothing/", "  (empty)", "onlyBroken/",
                                             "file.txt", "linkToFile"}));
    }

    void listingFailureNamesThePath_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing") << "gone";
        // Listing a plain file has to throw as well, instead of passing for an empty folder.
        QTest::newRow("a file") << "file.txt";
    }
    void listingFailureNamesThePath()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        makeTree(dir.path(), {"file.txt"});
        const QString path = dir.path() + u'/' + relative;
        try {
            TreeSearch::listFolder(path);
            // QFAIL records the failure and returns from the test without throwing, so the handler
            // below does not catch it.
            QFAIL("listing did not fail");
        } catch (const NimbrelError &error) {
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        }
    }

    void listsExpandedLevelsOnly()
    {
        QTemporaryDir dir;
        makeTree(dir.path(), {"a/b/deep.md", "a/c.txt", "empty/", "other/x.md", "top.md"});
        const QString root = dir.path();
        // The set names the folders to open. "gone" does not exist and must neither add a row nor
        // fail the listing; "other" is absent from the set and stays closed.
        const auto tree = TreeSearch::listTree(root, {root + "/a", root + "/a/b", root + "/empty", root + "/gone"}, false);
        QCOMPARE(render(*tree), (QStringList{"a/", "  b/", "    deep.md", "  c.txt", "empty/", "  (empty)", "other/",
                                             "top.md"}));
        // Index 2 is "other", after "a" and "empty". Its state tells a folder that was not opened
        // from one that was opened and found empty.
        QCOMPARE(tree->children[2]->listing, TreeNode::Listing::notListed);
        // Follows a, b and deep.md down the first children; path() has to give the full path, not
        // one relative to the root.
        QCOMPARE(tree->children[0]->children[0]->children[0]->path(), root + "/a/b/deep.md");

        // An empty root shows no placeholder: its host speaks for it.
        QCOMPARE(render(*TreeSearch::listTree(root + "/empty", {}, false)), QStringList{});
        // A root that cannot be listed says why.
        QCOMPARE(render(*TreeSearch::listTree(root + "/gone", {}, false)), QStringList{"(error)"});
    }

    void searchKeepsMatchesAndTheirFolders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // other.txt, Misc and Empty have no match and drop out. Projects/note is kept for its own
        // name although a.txt in it does not match, hence the "(empty)" beneath it.
        const QStringList note{"Archive/", "  2019/", "    old-note.txt", "Projects/", "  note/", "    (empty)",
                               "Sub/", "  (empty)", "Notes.md"};
        QTest::newRow("name parts, any case") << "note" << note;
        QTest::newRow("upper-case text") << "NOTE" << note;
        // The text is looked for in the whole name including the extension, dot and all;
        // readme.txt and old-note.txt do not contain it.
        QTest::newRow("extension counts") << ".md" << QStringList{"Notes.md"};
        // A matching folder does not bring its content along: old-note.txt lacks "2019", so the
        // folder shows as empty.
        QTest::newRow("folder name only") << "2019" << QStringList{"Archive/", "  2019/", "    (empty)"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }
    void searchKeepsMatchesAndTheirFolders()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        makeTree(dir.path(), {"Notes.md", "Archive/2019/old-note.txt", "Archive/other.txt", "Empty/",
                              "Misc/readme.txt", ".config/note-settings.json", "Projects/note/a.txt",
                              // Sub is kept for a match that only its hidden .config holds.
                              "Sub/.config/note.txt", "Sub/plain.txt"});
        const auto tree = TreeSearch::searchTree(dir.path(), text, false);
        // A cancelled search returns null, so a search that finds nothing must still return a
        // root. The check also guards the dereference below.
        QVERIFY(tree);
        QCOMPARE(render(*tree), expected);
    }

    void searchShowsConfigFoldersWhenAsked()
    {
        QTemporaryDir dir;
        makeTree(dir.path(), {".config/note.json", "a.txt"});
        QCOMPARE(render(*TreeSearch::searchTree(dir.path(), "note", false)), QStringList{});
        QCOMPARE(render(*TreeSearch::searchTree(dir.path(), "note", true)), (QStringList{".config/", "  note.json"}));
    }

    void searchLeavesOutFoldersItCannotList()
    {
        if (::geteuid() == 0)
            QSKIP("the superuser can list every folder");
        QTemporaryDir dir;
        makeTree(dir.path(), {"note-locked/inner.txt", "note.txt"});
        // The folder's name matches the search text, yet without permissions it cannot be opened,
        // and so it gets no row at all.
        QVERIFY(QFile::setPermissions(dir.path() + "/note-locked", QFileDevice::Permissions()));
        const QStringList rows = render(*TreeSearch::searchTree(dir.path(), "note", false));
        // The permissions come back before the comparison, because a failing QCOMPARE returns at
        // once and the temporary folder could then not be cleared.
        QFile::setPermissions(dir.path() + "/note-locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(rows, QStringList{"note.txt"});
    }

    void searchDoesNotWalkRoundLinkLoops()
    {
        QTemporaryDir dir;
        makeTree(dir.path(), {"a/b/note.txt"});
        // The link makes the path endless: a/b/up is a again, which holds b/up, and so on.
        QVERIFY(QFile::link(dir.path() + "/a", dir.path() + "/a/b/up"));
        const auto tree = TreeSearch::searchTree(dir.path(), "note", false);
        // The link's name does not contain "note" and the match behind it is not found a second
        // time, so "up" has no row.
        QCOMPARE(render(*tree), (QStringList{"a/", "  b/", "    note.txt"}));
        // The loop's own folder matches by name: kept once, not walked again.
        QCOMPARE(render(*TreeSearch::searchTree(dir.path(), "up", false)), (QStringList{"a/", "  b/", "    up/", "      (empty)"}));
    }

    void cancelledJobsYieldNothing()
    {
        QTemporaryDir dir;
        makeTree(dir.path(), {"a/note.txt"});
        // The flag is already set when the jobs start, so the outcome does not depend on timing.
        // Null tells a cancelled job from one that found nothing.
        auto cancel = std::make_shared<std::atomic<bool>>(true);
        QVERIFY(!TreeSearch::searchTree(dir.path(), "note", false, cancel));
        QVERIFY(!TreeSearch::listTree(dir.path(), {}, false, cancel));
    }
};

QTEST_GUILESS_MAIN(TestTreeSearch)
#include "tst_TreeSearch.moc"
