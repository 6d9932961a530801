/*
 * Checks the helpers that derive what is shown for a workspace: its initials, its name and its
 * picture file. The first three groups are tables of plain strings and need no folders on disk.
 * The last test builds a temporary workspace step by step, and each lookup in it depends on the
 * files left by the steps before.
 */
#include "core/storage/WorkspaceNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestWorkspaceNames : public QObject {
    Q_OBJECT

    static void write(const QString &path)
    {
        // The parent folders come first, so a caller can name a file in a .config folder that does
        // not exist yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

private slots:
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words, case kept") << "My notes" << "Mn";
        // Words after the second add nothing: "2024" leaves no trace in "mn".
        QTest::newRow("first two of three words") << "my notes 2024" << "mn";
        QTest::newRow("one word") << "project" << "p";
        // Tabs, line breaks and repeated blanks separate words like one blank, and leading blanks
        // yield no empty first word.
        QTest::newRow("white space runs and edges") << "  alpha \t\n beta   gamma " << "ab";
        // With no word to take a letter from, the result falls back to "U" and is not empty.
        QTest::newRow("only blanks") << "   " << "U";
        QTest::newRow("empty") << "" << "U";
        QTest::newRow("letter outside ASCII") << QStringLiteral("Über alles") << QStringLiteral("Üa");
        // A character outside the BMP is two UTF-16 units; half of it would paint as garbage.
        QTest::newRow("character outside the BMP") << QStringLiteral("\U0001F600 smile") << QStringLiteral("\U0001F600s");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(getInitials(name), initials);
    }

    void nameOfFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain path") << "/home/u/Documents/nimbrel/work" << "work";
        // Taking the text after the last slash would give an empty name here, so the closing
        // separator has to be ignored.
        QTest::newRow("trailing separator") << "/data/projects/site/" << "site";
        // Windows separators must split the path on every platform the test runs on.
        QTest::newRow("backslashes") << "C:\\Users\\me\\Notes" << "Notes";
        QTest::newRow("hidden folder") << "/home/u/Documents/nimbrel/.config" << ".config";
        QTest::newRow("blanks kept") << "/data/my notes" << "my notes";
    }
    void nameOfFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QCOMPARE(workspaceNameOf(folder), name);
    }

    void pictureExtensions_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("isPicture");
        QTest::newRow("png") << "workspace_image.png" << true;
        QTest::newRow("upper-case JPG") << "photo.JPG" << true;
        QTest::newRow("jpeg") << "a.jpeg" << true;
        QTest::newRow("gif") << "a.gif" << true;
        QTest::newRow("bmp") << "a.Bmp" << true;
        QTest::newRow("webp is not one") << "a.webp" << false;
        QTest::newRow("picture extension not last") << "a.png.txt" << false;
        // Something has to stand before the dot: ".png" is a hidden file's name, not a picture
        // with an empty name.
        QTest::newRow("dot-first name has no extension") << ".png" << false;
        QTest::newRow("no extension") << "png" << false;
    }
    void pictureExtensions()
    {
        QFETCH(QString, file);
        QFETCH(bool, isPicture);
        QCOMPARE(isWorkspacePictureFile(file), isPicture);
    }

    void pictureFileComesFromConfigFolder()
    {
        QTemporaryDir dir;
        const QString workspace = dir.path() + QStringLiteral("/ws");
        // No .config folder (and, below, no workspace at all): no picture.
        QDir().mkpath(workspace);
        QCOMPARE(workspacePictureFile(workspace), QString());
        QCOMPARE(workspacePictureFile(dir.path() + QStringLiteral("/missing")), QString());

        // Pictures elsewhere in the workspace and non-pictures in .config do not count.
        write(workspace + QStringLiteral("/cover.png"));
        write(workspace + QStringLiteral("/.config/.workspace"));
        write(workspace + QStringLiteral("/.config/notes.txt"));
        // A folder with a picture's name must be skipped, so the name alone does not decide.
        QDir().mkpath(workspace + QStringLiteral("/.config/folder.png"));
        QCOMPARE(workspacePictureFile(workspace), QString());

        // The earlier decoys stay in place, and this is the only picture file in .config, so the
        // result does not depend on listing order. The path comes back with the file's own
        // upper-case spelling.
        write(workspace + QStringLiteral("/.config/Logo.JPEG"));
        QCOMPARE(workspacePictureFile(workspace), workspace + QStringLiteral("/.config/Logo.JPEG"));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceNames)
#include "tst_WorkspaceNames.moc"
