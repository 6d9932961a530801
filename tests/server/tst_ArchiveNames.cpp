// Unpacking a workspace archive whose entry names are built to exhaust memory: each is refused
// early, with the process's peak memory staying small.
#include "HttpError.h"
#include "Repository.h"
#include "WorkspaceArchive.h"
#include "ZipOf.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

namespace {
// Far below what building every prefix of these names takes (gigabytes), far above the test's own needs.
constexpr long peakLimitKb = 300 * 1024;
// The address sanitizer keeps freed memory aside, so under it the process's peak says nothing.
#ifdef __SANITIZE_ADDRESS__
constexpr bool peakIsMeasured = false;
#else
constexpr bool peakIsMeasured = true;
#endif

long peakMemoryKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// "a/a/.../a/<leaf>" of about length bytes: as many short components as fit.
QByteArray deepName(qsizetype length, const QByteArray &leaf = "f.md")
{
    QByteArray name;
    while (name.size() + 2 + leaf.size() <= length)
        name += "a/";
    return name + leaf;
}

using Entries = QList<std::pair<QByteArray, QByteArray>>;
} // namespace

class TestArchiveNames : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;

    Repository repository() const
    {
        return Repository(_dir.filePath("repo"), _dir.filePath("tmp"), _dir.filePath("meta"));
    }
    ArchiveLimits limits() const { return ArchiveLimits{1024LL * 1024 * 1024, 50000, 200, 0}; }

    // The status unpacking answers with; 200 when it unpacked.
    int unpack(const Entries &entries)
    {
        const QByteArray zip = zipOf(entries, _dir.path());
        const QString zipPath = _dir.filePath("upload.zip");
        QFile file(zipPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(zip) != zip.size())
            return -1;
        file.close();
        Repository target = repository();
        QDir().mkpath(target.root());
        try {
            unpackWorkspaceArchive(target, "Work", zipPath, limits());
            return 200;
        } catch (const HttpError &error) {
            return error.status();
        }
    }

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void refusesNamesBeforeBuildingOnThem_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("status");
        // The largest name a ZIP entry holds, of 32,000 components: every prefix of it is 2 GB.
        QTest::newRow("one 64 KB name of short components") << Entries{{deepName(65530), "x"}} << 400;
        QTest::newRow("a path of 4097 bytes") << Entries{{deepName(4097), "x"}} << 400;
        QTest::newRow("a name of 256 bytes") << Entries{{"a/" + QByteArray(256, 'n'), "x"}} << 400;
        // Each name fits, but each implies 2,000 folders of its own: building them all is 800 MB.
        Entries unique;
        for (int i = 0; i < 100; ++i)
            unique.append({QByteArray::number(i) + '/' + deepName(4090), "x"});
        QTest::newRow("many names whose folders are all new") << unique << 413;
        // Deep, and a name of the most bytes a file system takes (the disk's own path limit counts the repository's folder too).
        QTest::newRow("deep paths and the longest name")
            << Entries{{deepName(3800, QByteArray(250, 'n') + ".md"), "x"}, {"b/" + QByteArray(255, 'n'), "y"}}
            << 200;
    }
    void refusesNamesBeforeBuildingOnThem()
    {
        QFETCH(Entries, entries);
        QFETCH(int, status);
        QCOMPARE(unpack(entries), status);
        if (peakIsMeasured)
            QVERIFY2(peakMemoryKb() < peakLimitKb, qPrintable(QString("peak %1 KB").arg(peakMemoryKb())));
    }
};

QTEST_GUILESS_MAIN(TestArchiveNames)
#include "tst_ArchiveNames.moc"
