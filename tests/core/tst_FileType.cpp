/*
 * Checks which kind FileType gives a path and the name each kind is shown under. Each table row is
 * one path with its expected kind: case is ignored, only the last suffix of the file name counts,
 * and whatever is not recognised comes out as unsupported.
 */
#include "core/storage/FileType.h"

#include <QtTest>

class TestFileType : public QObject {
    Q_OBJECT
private slots:
    void kindOfPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<FileType>("kind");
        QTest::newRow("upper-case markdown") << "report.MD" << FileType::markdown;
        QTest::newRow("mixed-case video") << "clip.WebM" << FileType::video;
        QTest::newRow("jfif image") << "photo.jfif" << FileType::image;
        QTest::newRow("test before others") << "a.b.test" << FileType::test;
        QTest::newRow("yaml") << "notes.yaml" << FileType::yaml;
        QTest::newRow("yml is not yaml") << "notes.yml" << FileType::unsupported;
        QTest::newRow("markdown long form") << "a.markdown" << FileType::unsupported;
        QTest::newRow("bmp") << "a.bmp" << FileType::unsupported;
        QTest::newRow("no extension") << "README" << FileType::unsupported;
        QTest::newRow("dot file") << ".txt" << FileType::unsupported;
        // The dot belongs to the folder; the last path segment, "plain", has no suffix.
        QTest::newRow("folder with dot") << "/x/y.md/plain" << FileType::unsupported;
    }
    void kindOfPath()
    {
        QFETCH(QString, path);
        QFETCH(FileType, kind);
        QCOMPARE(FileTypeExtension::fromPath(path), kind);
    }

    void displayNamesInOrder()
    {
        QStringList names;
        // Walks the enum by number from 0, so unsupported has to stay the last value; a kind added
        // or moved makes the list differ.
        for (int i = 0; i <= int(FileType::unsupported); ++i)
            names << displayName(FileType(i));
        QCOMPARE(names, QStringList({"Markdown", "Text", "Yaml", "Image", "Test", "Video", "Unsupported"}));
    }
};

QTEST_GUILESS_MAIN(TestFileType)
#include "tst_FileType.moc"
