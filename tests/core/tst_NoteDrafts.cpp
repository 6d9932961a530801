/*
 * Exercises NoteDrafts on a drafts file inside a fresh temporary folder per test. Drafts are
 * stored and read back by stream path, and the file itself is then inspected for what the getters
 * cannot show. A second test plants broken content first and follows it through the first read and
 * the next write.
 */
#include "core/notes/NoteDrafts.h"
#include "core/util/AtomicFile.h"
#include "core/util/Error.h"

#include "CapturedOutput.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The drafts file in a temporary application folder.
class TestNoteDrafts : public QObject {
    Q_OBJECT

    static QStringList corruptCopies(const QString &folder)
    {
        // Matches by pattern because the part after "corrupt-" is not fixed.
        return QDir(folder).entryList({QStringLiteral("note_drafts.json.corrupt-*")}, QDir::Files);
    }

private slots:
    void draftsAreKeptPerStream()
    {
        QTemporaryDir app;
        const NoteDrafts drafts(NoteDrafts::fileIn(app.path()));
        const QString a = app.path() + QStringLiteral("/ws/a.yaml");
        const QString b = app.path() + QStringLiteral("/ws/b.yaml");
        QCOMPARE(drafts.draft(a), QString());

        drafts.setDraft(a, QStringLiteral("half a thought\nwith \"quotes\" and \u00A0"));
        drafts.setDraft(b, QStringLiteral("other"));
        QCOMPARE(drafts.draft(a), QStringLiteral("half a thought\nwith \"quotes\" and \u00A0"));
        // The same stream by another spelling of its path.
        QCOMPARE(drafts.draft(app.path() + QStringLiteral("/ws/../ws/b.yaml")), QStringLiteral("other"));

        // An empty draft is forgotten; the others stay.
        drafts.setDraft(a, QString());
        QCOMPARE(drafts.draft(a), QString());
        QCOMPARE(drafts.draft(b), QStringLiteral("other"));
        // Looks at the raw file because draft() returns an empty string both for a forgotten
        // stream and for one stored with empty text.
        QVERIFY(!readWholeFile(drafts.file()).contains("a.yaml"));
    }

    // A drafts file that cannot be read is kept aside under a name of its own, never written
    // over; the drafts start empty.
    void unreadableDraftsAreSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Cut off in the middle, so parsing fails; the next row parses as JSON but has an array at
        // the top, so it covers the check of the shape.
        QTest::newRow("not JSON") << QByteArray("{\"a\": ");
        QTest::newRow("not an object") << QByteArray("[\"a\"]");
    }
    void unreadableDraftsAreSetAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir app;
        const NoteDrafts drafts(NoteDrafts::fileIn(app.path()));
        writeFileAtomically(drafts.file(), content);
        const QString stream = app.path() + QStringLiteral("/s.yaml");

        CapturedOutput output;
        // The broken content was written after the object was made, so it is this read that has to
        // notice it, move it aside and warn. The capture starts before it to catch the warning.
        QCOMPARE(drafts.draft(stream), QString());
        const QStringList copies = corruptCopies(app.path() + QStringLiteral("/.config"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readWholeFile(app.path() + QStringLiteral("/.config/") + copies.first()), content);
        QVERIFY(output.lines().join(u'\n').contains(QStringLiteral("Unreadable note drafts")));

        drafts.setDraft(stream, QStringLiteral("new"));
        QCOMPARE(drafts.draft(stream), QStringLiteral("new"));
        // The same single copy as before: saving after the recovery neither sets aside a second
        // file nor removes the first.
        QCOMPARE(corruptCopies(app.path() + QStringLiteral("/.config")), copies);
    }
};

QTEST_GUILESS_MAIN(TestNoteDrafts)
#include "tst_NoteDrafts.moc"
