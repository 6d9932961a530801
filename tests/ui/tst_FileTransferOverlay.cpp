// The transfer cards floating over the window, fed by the progress model and by a real channel.
#include "CapturedOutput.h"
#include "ChannelFixture.h"
#include "FileBytes.h"
#include "ReferenceServer.h"
#include "ThemeStoreFixture.h"
#include "ui/shell/FileTransferOverlay.h"
#include "ui/theme/AppTheme.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

using SyncProtocol::Direction;

namespace {
QString textOf(QWidget *card, const char *name)
{
    auto *label = card ? card->findChild<QLabel *>(QLatin1String(name)) : nullptr;
    return label ? label->text() : QStringLiteral("<no card>");
}

// A channel to a real server with a 12 MB file to send, and the overlay over a shown window.
struct UploadOnScreen {
    QTemporaryDir data;
    // Members are built in declaration order, so the temporary folder exists before the server is
    // told where to keep its data. Destruction runs the other way round: the server goes before
    // its folder is removed.
    ReferenceServer server{data.filePath("data")};
    const ReferenceServer::Session session = server.startWithUser("ann@example.org", "pass");
    ChannelFixture fixture;
    QWidget window;
    // Declared last because it takes the fixture's progress model and the window, and so it is
    // destroyed first. A QObject that dies before its parent leaves the parent's child list. The
    // other way round, the window would delete this member itself.
    FileTransferOverlay overlay;

    explicit UploadOnScreen(AppTheme &theme) : overlay(fixture.progress, theme, &window)
    {
        fixture.pointAt(server.url(), session.token);
        // 12 << 20 is 12,582,912 bytes, which the cards show as 12.0 MB. The size also makes the
        // upload take several progress steps, which the tests below count on.
        writeBytes(fixture.local("movie.bin"), patternedBytes(12 << 20));
        window.resize(800, 600);
        window.show();
    }
};
} // namespace

class TestFileTransferOverlay : public QObject {
    Q_OBJECT
private:
    ThemeStoreFixture _store;
    // Built from the themes in _store, hence declared after it and destroyed before it.
    std::unique_ptr<AppTheme> _theme;

private slots:
    void initTestCase()
    {
        _store.start();
        _theme = std::make_unique<AppTheme>(*_store.themes);
        _theme->apply();
    }

    void cardsStackInTheBottomRightCorner()
    {
        QWidget window;
        window.resize(800, 600);
        TransferProgress progress;
        FileTransferOverlay overlay(progress, *_theme, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // With no transfer in the model there is nothing to show, and the overlay hides itself
        // although its window is shown.
        QVERIFY(!overlay.isVisible());

        progress.add("Work/Big/first.bin", "upload_Work/Big/first.bin", Direction::upload, 10240);
        // A total of 0 is the edge case for the percentage: the card must read 0%, with no
        // division by the unknown size.
        progress.add("Work/second.bin", "download_Work/second.bin", Direction::download, 0);
        progress.add("Work/" + QString(200, u'x') + ".bin", "upload_Work/long", Direction::upload, 3 << 20);
        // 5120 of 10240 bytes is half, so the first card must read 5.0 KB / 10.0 KB and 50%.
        progress.update("upload_Work/Big/first.bin", 5120, 10240);
        QVERIFY(overlay.isVisible());

        QWidget *first = overlay.cardOf("upload_Work/Big/first.bin");
        QWidget *second = overlay.cardOf("download_Work/second.bin");
        QWidget *third = overlay.cardOf("upload_Work/long");
        QVERIFY(first && second && third);
        QCOMPARE(textOf(first, "transferLabel"), "Uploading");
        QCOMPARE(textOf(first, "transferName"), "first.bin");
        QCOMPARE(textOf(first, "transferSizes"), "5.0 KB / 10.0 KB");
        QCOMPARE(textOf(first, "transferPercent"), "50%");
        QCOMPARE(textOf(second, "transferLabel"), "Downloading");
        QCOMPARE(textOf(second, "transferSizes"), "0 B / 0 B");
        QCOMPARE(textOf(second, "transferPercent"), "0%");
        // The name has 200 letters and the card is 280 px wide, so the label must hold a shortened
        // text that ends with the ellipsis character U+2026.
        QVERIFY(textOf(third, "transferName").endsWith(QChar(0x2026)));

        // First added on top, right-aligned 16 px from the right, the last 8 px above the bottom margin.
        const auto frame = [&](QWidget *card) { return QRect(card->mapTo(&window, QPoint(0, 0)), card->size()); };
        QVERIFY(frame(first).bottom() < frame(second).top());
        QVERIFY(frame(second).bottom() < frame(third).top());
        for (QWidget *card : {first, second, third}) {
            // QRect::right() is left + width - 1, so adding 1 gives the outer edge: 800 - 16 =
            // 784. The bottom edge below is reckoned the same way: 600 - 16 - 8 = 576.
            QCOMPARE(frame(card).right() + 1, 800 - 16);
            QCOMPARE(card->width(), 280);
        }
        QCOMPARE(frame(third).bottom() + 1, 600 - 16 - 8);

        // Closing a card hides it; its transfer goes on without a card.
        QTest::mouseClick(first->findChild<QToolButton *>("transferClose"), Qt::LeftButton);
        // Polled, because the card need not be gone by the time the click returns.
        QTRY_VERIFY(!overlay.cardOf("upload_Work/Big/first.bin"));
        QVERIFY(progress.find("upload_Work/Big/first.bin"));
        // A further update of a transfer that is still in the model must not bring its closed card
        // back.
        progress.update("upload_Work/Big/first.bin", 10240, 10240);
        QVERIFY(!overlay.cardOf("upload_Work/Big/first.bin"));

        progress.remove("download_Work/second.bin");
        progress.remove("upload_Work/long");
        // The first transfer is still in the model here. The overlay hides because no card is
        // left, not because the model is empty.
        QVERIFY(!overlay.isVisible());
    }

    void aCardShowsWhileAFileCrossesTheChannel()
    {
        QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set");
        UploadOnScreen on(*_theme);
        QVERIFY(!on.session.token.isEmpty());
        ChannelFixture &fixture = on.fixture;
        FileTransferOverlay &overlay = on.overlay;

        // What the window showed while the transfer ran, read as the model changed.
        QStringList shown;
        // Each change is read while the upload runs, since the card is gone by the time awaitTask
        // returns. The connection ends with its sender, which dies with the fixture at the end of
        // the test.
        connect(&fixture.progress, &TransferProgress::changed, this, [&](const QString &id) {
            QWidget *card = overlay.cardOf(id);
            if (card && card->isVisible())
                shown << textOf(card, "transferName") + " " + textOf(card, "transferSizes");
        });
        awaitTask(fixture.service->uploadFile(fixture.local("movie.bin"), "Work/movie.bin"));
        // More than one reading proves that the card followed the upload in steps and did not just
        // appear at its end.
        QVERIFY(shown.size() > 1);
        QVERIFY2(shown.first().startsWith("movie.bin ") && shown.first().endsWith(" / 12.0 MB"),
                 qPrintable(shown.first()));
        // The full size must have been on screen before the card was taken away.
        QCOMPARE(shown.last(), "movie.bin 12.0 MB / 12.0 MB");
        QVERIFY(!overlay.cardOf("upload_Work/movie.bin"));
        QVERIFY(!overlay.isVisible());
    }

    void aClosedCardsTransferSaysSoOnce()
    {
        QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set");
        UploadOnScreen on(*_theme);
        QVERIFY(!on.session.token.isEmpty());
        ChannelFixture &fixture = on.fixture;
        FileTransferOverlay &overlay = on.overlay;

        // The user closes the card as soon as it shows progress; the upload goes on to its end.
        int updates = 0;
        connect(&fixture.progress, &TransferProgress::changed, this, [&](const QString &id) {
            // Counted before the card is looked up, so updates that arrive after the card was
            // closed count too.
            ++updates;
            if (QWidget *card = overlay.cardOf(id))
                card->findChild<QToolButton *>("transferClose")->click();
        });
        CapturedOutput output;
        awaitTask(fixture.service->uploadFile(fixture.local("movie.bin"), "Work/movie.bin"));
        const QStringList lines = output.lines();
        // The message must come once however many updates follow the closing. With only one or two
        // updates, a message repeated for each of them could pass unnoticed.
        QVERIFY2(updates > 2, "the upload sent too few progress messages to show a repeat");
        QCOMPARE(lines.filter("Transfer not found for id:"),
                 QStringList{"FileTransferOverlay: Transfer not found for id: upload_Work/movie.bin"});

        // A later transfer of the same file has a card again, and closing that one says so again.
        CapturedOutput again;
        awaitTask(fixture.service->uploadFile(fixture.local("movie.bin"), "Work/movie.bin"));
        // Counted in a capture of its own: one line again shows that the earlier closing is not
        // remembered for a new transfer with the same id.
        QCOMPARE(again.lines().filter("Transfer not found for id:").size(), 1);
    }
};

QTEST_MAIN(TestFileTransferOverlay)
#include "tst_FileTransferOverlay.moc"
