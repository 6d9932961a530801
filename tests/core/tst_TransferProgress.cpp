// The model of running transfers and the size texts of their cards.
#include "core/sync/TransferProgress.h"
#include "core/util/FileSize.h"

#include <QSignalSpy>
#include <QtTest>

using SyncProtocol::Direction;

class TestTransferProgress : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this for the rows and then runs sizeTexts once for each of them.
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("largest in bytes") << qint64(1023) << "1023 B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB";
        QTest::newRow("a kilobyte and a half") << qint64(1536) << "1.5 KB";
        // 1048575 / 1024 is 1023.999, which one decimal rounds to 1024.0. The unit follows from
        // the byte count before rounding, so the text stays in KB.
        QTest::newRow("just under a megabyte") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("ten megabytes") << qint64(10485760) << "10.0 MB";
        QTest::newRow("two gigabytes") << qint64(2147483648) << "2.0 GB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatFileSize(bytes), text);
    }

    // Each list holds pairs of done and total, applied in order to one fresh transfer.
    void percentageFollowsTheBytes_data()
    {
        QTest::addColumn<QList<qint64>>("updates"); // done, total, done, total, ...
        QTest::addColumn<int>("percentage");
        // Without updates the percentage is still the one add() gave it.
        QTest::newRow("none yet") << QList<qint64>{} << 0;
        // 1 of 8 is 12.5 percent; cutting off the fraction would give 12.
        QTest::newRow("rounded to nearest") << QList<qint64>{1, 8} << 13;
        QTest::newRow("all") << QList<qint64>{10, 10} << 100;
        // 1 of 4 sets 25. The second pair, 3 of 0, gives no ratio to work with, so 25 stays.
        QTest::newRow("unknown total keeps the last") << QList<qint64>{1, 4, 3, 0} << 25;
    }
    void percentageFollowsTheBytes()
    {
        QFETCH(QList<qint64>, updates);
        QFETCH(int, percentage);
        TransferProgress progress;
        progress.add("W/a.bin", "download_W/a.bin", Direction::download, 0);
        // Testing i + 1 keeps the loop off an empty list and off a last value without its partner.
        for (qsizetype i = 0; i + 1 < updates.size(); i += 2)
            progress.update("download_W/a.bin", updates[i], updates[i + 1]);
        QCOMPARE(progress.find("download_W/a.bin")->percentage, percentage);
    }

    void transfersKeepTheirOrder()
    {
        TransferProgress progress;
        QSignalSpy added(&progress, &TransferProgress::added);
        QSignalSpy removed(&progress, &TransferProgress::removed);
        progress.add("W/a", "upload_W/a", Direction::upload, 10);
        progress.add("W/b", "download_W/b", Direction::download, 0);
        progress.add("W/c", "upload_W/c", Direction::upload, 30);
        progress.update("upload_W/a", 5, 10);
        progress.markConfirming("upload_W/c");

        // Starting again resets the transfer in its old place.
        progress.add("W/a", "upload_W/a", Direction::upload, 20);
        // Reads the model anew on each call, so the same lambda shows the order before and after
        // the removal.
        const auto ids = [&] {
            QStringList list;
            for (const auto &transfer : progress.transfers())
                list << transfer.id;
            return list;
        };
        QCOMPARE(ids(), (QStringList{"upload_W/a", "download_W/b", "upload_W/c"}));
        // The update had set 5 of 10; adding the id again puts done back to 0 and takes the new
        // total.
        QCOMPARE(progress.find("upload_W/a")->done, 0);
        QCOMPARE(progress.find("upload_W/a")->total, 20);
        QCOMPARE(progress.find("upload_W/a")->state, TransferProgress::State::starting);
        QCOMPARE(progress.find("upload_W/c")->state, TransferProgress::State::confirming);

        progress.remove("download_W/b");
        progress.update("download_W/b", 1, 2); // gone: nothing happens
        QCOMPARE(ids(), (QStringList{"upload_W/a", "upload_W/c"}));
        // The restart of upload_W/a counts as a fourth added and raises no removed.
        QCOMPARE(added.size(), 4);
        QCOMPARE(removed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTransferProgress)
#include "tst_TransferProgress.moc"
