#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/WorkspaceHashData.h"
#include "core/sync/WorkspaceStatus.h"
#include "core/util/AtomicFile.h"

#include "AwaitTask.h"
#include "CapturedOutput.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
struct Storage {
    QTemporaryDir documents;
    FileManager files{documents.path()};
    Storage() { awaitTask(files.initialize()); }
};

// The synced workspace Garden in a fresh application folder, and its status object.
struct Fixture : Storage {
    AppConfigService config{files};
    WorkspaceStatus status{config};
    QString workspace;
    QStringList signalled; // the names statusChanged gave, read by read

    Fixture()
    {
        workspace = files.appFolder() + QStringLiteral("/Garden");
        QDir().mkpath(workspace + QStringLiteral("/.config"));
        config.setSyncedWorkspaces({QStringLiteral("Garden")});
    }
    void writeRecord(const QByteArray &content) const
    {
        writeFileAtomically(WorkspaceHashData::filePath(workspace), content);
    }
    // Reads the status again and waits until it is known.
    WorkspaceStatus::Snapshot read()
    {
        QSignalSpy changed(&status, &WorkspaceStatus::statusChanged);
        status.refresh(workspace);
        if (changed.isEmpty())
            changed.wait(5000);
        for (const QList<QVariant> &signal : std::as_const(changed))
            signalled << signal.first().toString();
        return status.status(workspace);
    }
};

QByteArray recordAt(const QString &time)
{
    return QByteArrayLiteral(R"({"hash":"W10=","workspaceName":"Garden","generatedAt":")") + time.toUtf8() +
           QByteArrayLiteral(R"(","version":"1.0"})");
}
} // namespace

// The status object of the workspace header, over real records on disk.
class TestWorkspaceStatus : public QObject {
    Q_OBJECT
private slots:
    // The header reads every few seconds: a record that stays broken is printed once, and again
    // only once it broke another way or was mended in between.
    void aFailureIsPrintedOncePerChange()
    {
        Fixture f;
        f.writeRecord(recordAt(QStringLiteral("noon")));
        CapturedOutput output;
        for (int i = 0; i < 3; ++i)
            QVERIFY(!f.read().lastAgreement);
        f.writeRecord(recordAt(QStringLiteral("dusk")));
        f.read();
        f.writeRecord(recordAt(QStringLiteral("2025-06-01T11:00:00.000")));
        QCOMPARE(f.read().lastAgreement, QDateTime(QDate(2025, 6, 1), QTime(11, 0)));
        f.writeRecord(recordAt(QStringLiteral("noon")));
        const WorkspaceStatus::Snapshot broken = f.read();
        QCOMPARE(output.lines(), QStringList({QStringLiteral("Error getting sync status: FormatException: Invalid date format: noon"),
                                              QStringLiteral("Error getting sync status: FormatException: Invalid date format: dusk"),
                                              QStringLiteral("Error getting sync status: FormatException: Invalid date format: noon")}));
        // A broken record leaves what was known.
        QVERIFY(broken.isSynced);
        QCOMPARE(broken.lastAgreement, QDateTime(QDate(2025, 6, 1), QTime(11, 0)));
    }

    // Only a record with a time tells a new one; the synced list is read afresh each time.
    void theTimeKnownStaysUntilARecordTellsAnother()
    {
        Fixture f;
        const QDateTime eleven(QDate(2025, 6, 1), QTime(11, 0));
        QCOMPARE(f.read().isSynced, true);
        QVERIFY(!f.status.status(f.workspace).lastAgreement);
        f.writeRecord(recordAt(QStringLiteral("2025-06-01T11:00:00.000")));
        QCOMPARE(f.read().lastAgreement, eleven);
        f.writeRecord(QByteArrayLiteral(R"({"hash":"W10="})"));
        QCOMPARE(f.read().lastAgreement, eleven);
        QVERIFY(QFile::remove(WorkspaceHashData::filePath(f.workspace)));
        QCOMPARE(f.read().lastAgreement, eleven);

        f.config.setSyncedWorkspaces({QStringLiteral("Shed")});
        QCOMPARE(f.read().isSynced, false);
        f.config.setSyncedWorkspaces({QStringLiteral("Garden")});
        f.writeRecord(recordAt(QStringLiteral("2025-06-01T12:30:00.000")));
        const WorkspaceStatus::Snapshot later = f.read();
        QVERIFY(later.isSynced);
        QCOMPARE(later.lastAgreement, QDateTime(QDate(2025, 6, 1), QTime(12, 30)));
        // One signal for each read, naming the workspace.
        QCOMPARE(f.signalled, QStringList(6, QStringLiteral("Garden")));
        // Another folder of the same name is another workspace: nothing of Garden shows for it.
        QVERIFY(!f.status.status(f.documents.path() + QStringLiteral("/imported/Garden")).lastAgreement);
    }
};

QTEST_MAIN(TestWorkspaceStatus)
#include "tst_WorkspaceStatus.moc"
