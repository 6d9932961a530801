/*
 * Runs the tree model without a view, over temporary folders on disk. Each test gives the model a
 * root, waits until it is idle because listings and searches arrive later, and compares its rows,
 * flattened to indented text, with the expected lines. Folders are then changed behind the model's
 * back, and reload must merge the new state in without a reset, so that persistent indexes of
 * surviving rows stay valid. Qt's model tester watches the signals and indexes in the tests that
 * change a listed tree.
 */
#include "FileBytes.h"
#include "ui/panels/FileTreeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Every row of the model, listed or not, two blanks of indent per level; folders end with "/".
QStringList rows(const FileTreeModel &model, const QModelIndex &parent = {}, int depth = 0)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const TreeNode *node = model.nodeAt(index);
        // A placeholder such as "(Empty folder)" is read through its display text, a real entry by
        // its full name, so file endings show up in these lines.
        lines << QString(depth * 2, u' ') + (node->isPlaceholder() ? index.data().toString() : node->name) +
                     (node->isFolder() ? "/" : "");
        lines += rows(model, index, depth + 1);
    }
    return lines;
}

// False when the model is still busy after 5 seconds, which fails the QVERIFY around the call and
// keeps a stuck listing from hanging the run.
bool waitIdle(const FileTreeModel &model)
{
    return QTest::qWaitFor([&] { return !model.isBusy(); }, 5000);
}
} // namespace

// The model alone, checked by Qt's model tester through listings, merges and searches.
class TestFileTreeModel : public QObject {
    Q_OBJECT

private slots:
    void staysConsistentThroughListingsMergesAndSearches()
    {
        QTemporaryDir dir;
        makeTree(dir.path(), {"a/one.md", "a/b/two.txt", "c/", "d.md", "e.txt"});
        FileTreeModel model;
        model.setShowConfigFilesSource([] { return false; });
        // The tester itself walks the model and fetches every folder it meets.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<int> insertedBelowA;
        // Looks at the first row of each insertion below "a" at the moment it is inserted. The
        // loading row is replaced later and could not be seen once the model is idle.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &parent, int first) {
            if (parent.data(FileTreeModel::PathRole).toString() == dir.path() + "/a")
                insertedBelowA << model.index(first, 0, parent).data(FileTreeModel::PlaceholderRole).toInt();
        });

        model.setRootFolder(dir.path());
        QVERIFY(waitIdle(model));
        for (const QString &folder : {QStringLiteral("/a"), QStringLiteral("/c")}) {
            const QModelIndex index = model.indexForPath(dir.path() + folder);
            // The tester may have fetched this folder already, so fetching is done only where the
            // model still offers it.
            if (model.canFetchMore(index))
                model.fetchMore(index);
            QVERIFY(waitIdle(model));
            QVERIFY(!model.canFetchMore(index));
        }
        // A turning "listing" row first, then the entries.
        QCOMPARE(insertedBelowA, (QList<int>{int(TreeNode::Placeholder::loading), int(TreeNode::Placeholder::none)}));
        // b was fetched by the tester, with nothing in it.
        QCOMPARE(rows(model),
                 (QStringList{"a/", "  b/", "    two.txt", "  one.md", "c/", "  (Empty folder)", "d.md", "e.txt"}));

        // Three kinds of change: "c" was empty and gets a file, "a/b/" exists already, and 0.md
        // appears in the root. The root is not in the list given to reload, yet 0.md must show
        // afterwards.
        makeTree(dir.path(), {"c/new.md", "a/b/", "0.md"});
        QVERIFY(QFile::remove(dir.path() + "/a/one.md"));
        model.reload({dir.path() + "/a", dir.path() + "/c", dir.path() + "/a/b"});
        QVERIFY(waitIdle(model));
        QCOMPARE(rows(model), (QStringList{"a/", "  b/", "    two.txt", "c/", "  new.md", "0.md", "d.md", "e.txt"}));

        model.setSearchText("two");
        QVERIFY(waitIdle(model));
        QCOMPARE(rows(model), (QStringList{"a/", "  b/", "    two.txt"}));
        // An empty text ends the search, and the second argument names the folder to list again.
        // Only the first row and the rows from "c/" on are compared, so what shows below "a" is
        // left open.
        model.setSearchText({}, {dir.path() + "/c"});
        QVERIFY(waitIdle(model));
        QCOMPARE(rows(model).mid(0, 1), QStringList{"a/"});
        QCOMPARE(rows(model).mid(rows(model).indexOf("c/")), (QStringList{"c/", "  new.md", "0.md", "d.md", "e.txt"}));

        // An empty root clears the model at once; there is nothing to wait for.
        model.setRootFolder({});
        QCOMPARE(model.rowCount(), 0);
    }

    void mergeKeepsTheRowsThatStay_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("added at both ends") << QStringList{"m.md", "n.md"} << QStringList{"A/", "m.md", "n.md", "z.md"};
        QTest::newRow("removed between") << QStringList{"a.md", "b.md", "c.md", "d.md"} << QStringList{"a.md", "d.md"};
        QTest::newRow("interleaved") << QStringList{"b.md", "d.md", "f.md"}
                                     << QStringList{"a.md", "b.md", "c.md", "f.md", "g.md"};
        // The same name changes its kind. The old key "x" is not in the new list, which has "x/",
        // so the file's index must become invalid and a new folder row must take its place.
        QTest::newRow("file becomes folder") << QStringList{"x", "y.md"} << QStringList{"x/", "y.md"};
        QTest::newRow("all gone") << QStringList{"a.md", "b/"} << QStringList{};
        QTest::newRow("from nothing") << QStringList{} << QStringList{"a.md", "b/"};
    }
    void mergeKeepsTheRowsThatStay()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QTemporaryDir rootDir;
        const QString root = rootDir.path() + "/root";
        const QString level = root + "/level";
        makeTree(root, {"level/"});
        makeTree(level, before);
        FileTreeModel model;
        model.setShowConfigFilesSource([] { return false; });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRootFolder(root);
        QVERIFY(waitIdle(model));
        model.fetchMore(model.indexForPath(level));
        QVERIFY(waitIdle(model));

        QHash<QString, QPersistentModelIndex> kept;
        // The trailing slash that marks a folder is cut from the path but stays in the key. The
        // check at the end can therefore tell a folder from a file of the same name.
        for (const QString &path : before)
            kept.insert(path, model.indexForPath(level + u'/' + QString(path).remove(u'/')));
        // Created after the first listings, so it counts only resets caused by the reload.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        QVERIFY(QDir(level).removeRecursively());
        makeTree(root, {"level/"});
        makeTree(level, after);
        model.reload({level});
        QVERIFY(waitIdle(model));

        // A fresh listing made without the model serves as the reference for order and for the
        // empty-folder row. "level" is the root's only entry, hence children.front().
        const std::unique_ptr<TreeNode> fresh = TreeSearch::listTree(root, {level}, false);
        QStringList expected;
        for (const auto &node : fresh->children.front()->children)
            expected << (node->isPlaceholder() ? QStringLiteral("(Empty folder)") : node->name) +
                            (node->isFolder() ? "/" : "");
        // The pattern keeps lines that start with no blank, which are the direct children of
        // "level". Rows the tester fetched further down are indented and drop out.
        QCOMPARE(rows(model, model.indexForPath(level)).filter(QRegularExpression("^\\S")), expected);
        QCOMPARE(resets.size(), 0);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            // In the "interleaved" case b.md and f.md must keep valid indexes while that of d.md
            // must turn invalid. The check after this one proves that a kept index still points at
            // its own entry, not at a neighbour.
            QCOMPARE(it.value().isValid(), after.contains(it.key()));
            if (it.value().isValid())
                QCOMPARE(model.nodeAt(it.value())->name + (model.nodeAt(it.value())->isFolder() ? "/" : ""), it.key());
        }
    }

    void dropsResultsOfAnOlderRoot()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        makeTree(first.path(), {"from-first.md"});
        makeTree(second.path(), {"from-second.md"});
        FileTreeModel model;
        model.setShowConfigFilesSource([] { return false; });
        // Two listings are started without a wait between them, so the first may finish after the
        // root has changed. Its rows must not be added to the second root's.
        model.setRootFolder(first.path());
        model.setRootFolder(second.path()); // before the first listing is back
        QVERIFY(waitIdle(model));
        QCOMPARE(rows(model), QStringList{"from-second.md"});
    }
};

QTEST_MAIN(TestFileTreeModel)
#include "tst_FileTreeModel.moc"
