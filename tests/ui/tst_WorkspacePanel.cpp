/*
 * Checks the workspace panel as a user meets it: the header with its sync chip, the body with the
 * file tree or an empty view, the context menu, drag and drop, and search. init() puts a panel
 * into a plain window and gives the header a fixed clock and a status source, so ages in texts can
 * be foretold. Most results come later, because listing, searching, reading records and syncing go
 * on after the call returns. Tests therefore wait for a signal, for a condition or for the tree to
 * fall idle before they compare.
 */
#include "CapturedOutput.h"
#include "PanelFixture.h"
#include "ui/panels/FileTreeDrag.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/panels/WorkspaceSyncStatus.h"
#include "core/sync/FileSyncService.h"
#include "core/sync/WorkspaceHashData.h"
#include "core/sync/WorkspaceStatus.h"
#include "core/util/Error.h"
#include "ui/widgets/FileSystemDialog.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using OptionalTime = std::optional<QDateTime>;

// Lets a test decide when a sync that the chip started ends.
class Gate : public QObject {
    Q_OBJECT
signals:
    // The sync coroutine in chipTapRunsOneSyncAtATime() waits for this signal, so emitting it lets
    // the sync run to its end.
    void opened();
};

// The workspace panel in a window over a temporary Documents folder, with the real file
// manager, configuration and file tree.
class TestWorkspacePanel : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // The header gets this as a plain pointer, so it has to outlive the window; it uses the
    // fixture's configuration, so it has to go before the fixture.
    std::unique_ptr<WorkspaceStatus> status;
    std::unique_ptr<QWidget> window;
    // Not owned by this class. init() sets it anew for every test, and after cleanup() it must not
    // be used.
    WorkspacePanel *panel = nullptr;
    // The time the header sees, read through the clock set in init(). init() does not set it back,
    // so a test that moves it on does so for the tests after it too; reckon record times from this
    // value.
    QDateTime now = QDateTime(QDate(2025, 6, 1), QTime(12, 0));

    WorkspaceHeader *header() const { return panel->header(); }
    WorkspaceBody *body() const { return panel->body(); }
    FileTreeView *tree() const { return body()->tree(); }
    SyncStatusChip *chip() const { return panel->findChild<SyncStatusChip *>(QStringLiteral("syncStatusChip")); }
    // Searches everything below the panel by object name and gives null when the name or the type
    // does not fit. The default type is enough for checks of visibility, tool tips and clicks.
    template <typename T = QWidget> T *child(const char *name) const
    {
        return panel->findChild<T *>(QString::fromLatin1(name));
    }

    // Runs the event loop until the model has no work left, or gives false after 5 seconds. Call
    // it after loading or typing a search and before reading rows, or the rows may be those from
    // before.
    bool treeIdle() const
    {
        return QTest::qWaitFor([this] { return !tree()->treeModel()->isBusy(); }, 5000);
    }

    static void writeRecord(const QString &workspace, const QByteArray &content)
    {
        // Opening a file for writing creates the file but no missing folders, so the path is
        // prepared first.
        PanelFixture::make(WorkspaceHashData::filePath(workspace));
        QFile file(WorkspaceHashData::filePath(workspace));
        // In a helper a failed QVERIFY returns from the helper alone; the test is marked as failed
        // but goes on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    static QByteArray recordAt(const QDateTime &time)
    {
        // Local time with milliseconds and no zone: noon on 1 June 2025 becomes
        // "2025-06-01T12:00:00.000". Without a zone the header can compare it directly with the
        // test's clock.
        return QByteArrayLiteral(R"({"hash":"W10=","workspaceName":"w","generatedAt":")") +
               time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8() +
               QByteArrayLiteral(R"(","version":"1.0"})");
    }

    // Sends an in-window drag of a tree entry to a widget position: enter, move and, when the
    // move was taken, the drop. Returns whether the drop was taken.
    static bool dragTo(QWidget *target, const QPoint &at, const QString &entry, bool isFolder, bool drop = true)
    {
        // The data has to outlive all the events below, as they merely point to it.
        std::unique_ptr<QMimeData> data(FileTreeDrag::mimeDataFor({entry, isFolder}));
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        // sendEvent() returns after the widget has handled the event, so the accepted flag can be
        // read straight away.
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        // With drop set to false the drag stops while it hovers and no leave event is sent, so the
        // body keeps its highlight for the caller to check. The result is false in that case too.
        if (!move.isAccepted() || !drop)
            return false;
        QDropEvent dropped(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // A point of the tree's viewport below its last row.
    QPoint blankTreePoint() const { return QPoint(tree()->viewport()->width() / 2, tree()->viewport()->height() - 10); }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        window = std::make_unique<QWidget>();
        window->resize(600, 600);
        panel = fixture->makePanels(window.get()).workspace;
        // Leaves room in the window of 600 by 600 once the panel is moved 8 pixels in from the
        // corner.
        panel->setFixedHeight(580);
        panel->move(8, 8);
        // The lambda reads the member on every call, so a test can move the time on without
        // setting the clock again.
        header()->setClock([this] { return now; });
        status = std::make_unique<WorkspaceStatus>(fixture->config());
        header()->setStatusSource(status.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        // A menu left open by a test that stopped early would be taken for the next test's menu.
        if (QMenu *menu = shownContextMenu())
            menu->close();
        // The window with the header goes first, then the status source the header points to, then
        // the fixture with the configuration behind both.
        window.reset();
        status.reset();
        fixture.reset();
    }

    void syncAgeText_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::addColumn<qint64>("ageSeconds"); // -1: no time
        QTest::addColumn<QString>("text");
        // These are qint64 because the column is: a row value of another type, such as a plain
        // int, would not match it.
        const qint64 m = 60, h = 3600, d = 86400;
        // Not being synced outweighs any time, even one only 30 seconds old.
        QTest::newRow("not synced") << false << qint64(30) << "Not synced";
        QTest::newRow("no time") << true << qint64(-1) << "Sync status unknown";
        QTest::newRow("now") << true << qint64(0) << "Just synced";
        QTest::newRow("59 s") << true << qint64(59) << "Just synced";
        // The record may come from a computer whose clock runs ahead. Two hours in the future
        // counts as now, not as a negative age.
        QTest::newRow("in the future") << true << -2 * h << "Just synced";
        QTest::newRow("1 min") << true << m << "1m ago";
        // Units are cut off, not rounded: 3599 seconds are 59 whole minutes, and one second more
        // makes it an hour.
        QTest::newRow("59 min 59 s") << true << h - 1 << "59m ago";
        QTest::newRow("60 min") << true << h << "1h ago";
        QTest::newRow("23 h 59 min") << true << d - m << "23h ago";
        QTest::newRow("24 h") << true << d << "1d ago";
        // 172740 seconds are one minute short of two days, so one whole day is shown.
        QTest::newRow("47 h 59 min") << true << 2 * d - m << "1d ago";
        // Days are the largest unit; no weeks or months take over.
        QTest::newRow("30 days") << true << 30 * d << "30d ago";
    }
    void syncAgeText()
    {
        QFETCH(bool, synced);
        QFETCH(qint64, ageSeconds);
        QFETCH(QString, text);
        // -1 stands for a missing time, so no row can use it as an age. Other negative ages give a
        // time after now: -7200 is two hours ahead.
        const OptionalTime time = ageSeconds == -1 ? OptionalTime() : OptionalTime(now.addSecs(-ageSeconds));
        QCOMPARE(WorkspaceSyncStatus::text(synced, time, now), text);
    }

    // The chip never says synced while changes wait, a sync runs or the last change failed.
    void chipWordsTheEngineStatus_data()
    {
        using State = SyncStatus::State;
        using namespace WorkspaceSyncStatus;
        // The state is stored as an int and cast back in the test, so the table holds a plain
        // number.
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<bool>("syncingHere");
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("turning");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("in step") << int(State::synced) << 0 << false << true << "Synced" << kGreen << false
                                 << "In step with the server (2h ago)";
        // The engine says synced, but without a record there is no proof of it, so the chip stays
        // grey and makes no claim.
        QTest::newRow("in step, never compared") << int(State::synced) << 0 << false << false << "Sync status unknown"
                                                 << kGrey << false << "Not compared with the server yet";
        // Two changes still wait, which outweighs the engine's synced state.
        QTest::newRow("changes wait") << int(State::synced) << 2 << false << true << "Syncing…" << kBlue << true << "";
        // An empty tool tip in a row leaves it unchecked, since the test compares only the
        // beginning and every text begins with an empty one.
        QTest::newRow("tapped") << int(State::synced) << 0 << true << true << "Syncing…" << kBlue << true << "";
        QTest::newRow("sending") << int(State::syncing) << 1 << false << true << "Syncing…" << kBlue << true << "";
        // One waiting change takes the singular and three take the plural. The reason stands in
        // the tool tip, not on the chip.
        QTest::newRow("offline, one") << int(State::offline) << 1 << false << true << "Offline — 1 change waiting"
                                      << kAmber << false << "The server cannot be reached (Connection refused)";
        // A tap while offline turns the chip to show the attempt, but the words and the colour
        // stay those of being offline.
        QTest::newRow("offline, three, tapped")
            << int(State::offline) << 3 << true << true << "Offline — 3 changes waiting" << kAmber << true << "";
        QTest::newRow("failed") << int(State::failed) << 0 << false << true << "Sync failed: Connection refused" << kRed
                                << false << "Sync failed: Connection refused";
    }
    void chipWordsTheEngineStatus()
    {
        QFETCH(int, state);
        QFETCH(int, waiting);
        QFETCH(bool, syncingHere);
        QFETCH(bool, hasRecord);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(bool, turning);
        QFETCH(QString, toolTip);
        // Every row carries the same reason, so this also shows that the rows in step or syncing
        // do not put it on the chip.
        const SyncStatus status{SyncStatus::State(state), waiting, QStringLiteral("Connection refused")};
        // 7200 seconds before now is where the "2h ago" of the first row comes from.
        const OptionalTime record = hasRecord ? OptionalTime(now.addSecs(-7200)) : OptionalTime();
        const WorkspaceSyncStatus::Shown shown = WorkspaceSyncStatus::shown(status, syncingHere, record, now);
        QCOMPARE(shown.text, text);
        QCOMPARE(shown.colour, colour);
        QCOMPARE(shown.turning, turning);
        QVERIFY2(shown.toolTip.startsWith(toolTip), qPrintable(shown.toolTip));
    }

    void headerFollowsTheWorkspace_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::addColumn<QByteArray>("record"); // empty: no record file; "<folder>": a folder in its place
        QTest::addColumn<QString>("chipText");  // empty: no chip
        QTest::addColumn<QString>("chipToolTip");
        QTest::addColumn<QString>("consoleLine");
        const QString unknown = QStringLiteral("Not compared with the server yet");
        // Even a fresh record must not bring up the chip when the workspace is not in the synced
        // list.
        QTest::newRow("not in the synced list") << false << recordAt(now) << ""
                                                << ""
                                                << "";
        QTest::newRow("synced, no record") << true << QByteArray() << "Sync status unknown" << unknown << "";
        QTest::newRow("synced 2 h ago") << true << recordAt(now.addSecs(-7200)) << "Synced"
                                        << "In step with the server (2h ago)"
                                        << "";
        // From 11:57:00.000123 to noon has to count as 3 minutes. The extra digits must neither
        // spoil the parsing nor turn the age into 179 seconds, which would read "2m ago".
        QTest::newRow("synced, record with microseconds")
            << true << QByteArray(R"({"generatedAt":"2025-06-01T11:57:00.000123"})") << "Synced"
            << "In step with the server (3m ago)"
            << "";
        // Each failure is one event, printed on one line.
        QTest::newRow("synced, older bare record")
            << true << QByteArray("W10=") << "Sync status unknown" << unknown
            << "Error getting sync status: FormatException: Invalid date format: unknown";
        // In the raw string \n is a JSON escape, so the parsed value holds a real line break. The
        // console line shows a space in its place, which keeps the message on one line.
        QTest::newRow("synced, time with a line break")
            << true << QByteArray(R"({"generatedAt":"noon\nor later"})") << "Sync status unknown" << unknown
            << "Error getting sync status: FormatException: Invalid date format: noon or later";
        // A folder at the record's path makes the reading fail. %1 is filled in by the test, as
        // the path is known only there.
        QTest::newRow("synced, record cannot be read")
            << true << QByteArray("<folder>") << "Sync status unknown" << unknown
            << "Error reading workspace hash data for Garden: %1 is a folder";
        // A readable record that merely lacks the time is not an error, so the console stays
        // quiet.
        QTest::newRow("synced, record without a time")
            << true << QByteArray(R"({"hash":"W10="})") << "Sync status unknown" << unknown << "";
    }
    void headerFollowsTheWorkspace()
    {
        QFETCH(bool, synced);
        QFETCH(QByteArray, record);
        QFETCH(QString, chipText);
        QFETCH(QString, chipToolTip);
        QFETCH(QString, consoleLine);
        const QString workspace = fixture->makeWorkspace(QStringLiteral("Garden"), {QStringLiteral("a.md")});
        if (synced)
            fixture->config().addSyncedWorkspace(QStringLiteral("Garden"));
        // The marker is checked first, or its text would be written out as a record.
        if (record == "<folder>")
            QVERIFY(QDir().mkpath(WorkspaceHashData::filePath(workspace)));
        else if (!record.isEmpty())
            writeRecord(workspace, record);
        // The message shows the path with the platform's separators, so the expected text is
        // converted in the same way.
        consoleLine.replace(QStringLiteral("%1"), QDir::toNativeSeparators(WorkspaceHashData::filePath(workspace)));

        // Nothing open: no name, no chip, no buttons.
        QCOMPARE(child<QLabel>("workspaceName")->text(), QString());
        QVERIFY(!child("folderCopyButton")->isVisible());
        QVERIFY(!chip()->isVisible());

        // Both watchers start before the load, so neither an early error line nor an early status
        // signal is missed.
        CapturedOutput output;
        QSignalSpy read(status.get(), &WorkspaceStatus::statusChanged);
        panel->loadWorkSpaceFolders(workspace);
        QTRY_VERIFY(!read.isEmpty());
        // The output is taken as soon as the status has arrived, before the checks below can add
        // to it.
        const QStringList lines = output.lines();
        QCOMPARE(child<QLabel>("workspaceName")->text(), QStringLiteral("Garden"));
        QCOMPARE(child<QLabel>("workspaceName")->font().pixelSize(), 20);
        QVERIFY(child("folderCopyButton")->isVisible());
        QVERIFY(child("searchButton")->isVisible());
        // The chip shows exactly when the row expects a text for it.
        QCOMPARE(chip()->isVisible(), !chipText.isEmpty());
        if (!chipText.isEmpty()) {
            QCOMPARE(chip()->text(), chipText);
            QCOMPARE(chip()->toolTip(), chipToolTip);
        }
        if (consoleLine.isEmpty()) {
            QVERIFY2(lines.filter(QStringLiteral("Error")).isEmpty(), qPrintable(lines.join(u'\n')));
        } else {
            // Compares the whole output, so a second line about the same failure would fail the
            // test as well.
            QCOMPARE(lines, QStringList{consoleLine});
        }

        // The panel closes: the header is blank again.
        panel->emptyWorkSpaceFolders();
        QCOMPARE(child<QLabel>("workspaceName")->text(), QString());
        QVERIFY(!child("folderCopyButton")->isVisible());
        QVERIFY(!chip()->isVisible());
    }

    // A sync elsewhere rewrites the record; the next look shows it, and another workspace never
    // shows this one's time.
    void headerReadsTheRecordAgain()
    {
        const QString garden = fixture->makeWorkspace(QStringLiteral("Garden"), {QStringLiteral("a.md")});
        const QString shed = fixture->makeWorkspace(QStringLiteral("Shed"), {QStringLiteral("b.md")});
        // This sets the whole list, not one entry more, which the end of the test uses to take
        // Shed out again.
        fixture->config().setSyncedWorkspaces({QStringLiteral("Garden"), QStringLiteral("Shed")});
        writeRecord(garden, recordAt(now.addDays(-3)));
        panel->loadWorkSpaceFolders(garden);
        // The chip cannot say "Synced" before the record has been read, so this wait covers the
        // reading too.
        QTRY_COMPARE(chip()->text(), QStringLiteral("Synced"));
        QCOMPARE(chip()->toolTip(), QStringLiteral("In step with the server (3d ago)"));
        QCOMPARE(chip()->colour(), WorkspaceSyncStatus::kGreen);

        writeRecord(garden, recordAt(now.addSecs(-20)));
        // A new record on disk is picked up by a reload; the test does not count on the file being
        // watched.
        panel->reloadWorkSpace();
        QTRY_COMPARE(chip()->toolTip(), QStringLiteral("In step with the server (Just synced)"));

        // Time passes: the header counts it without a new record.
        now = now.addSecs(10 * 60);
        // The record was 20 seconds old and 600 more have passed: 620 seconds are 10 whole
        // minutes. No wait is needed, as the header already holds the record's time.
        header()->checkSyncStatus();
        QCOMPARE(chip()->toolTip(), QStringLiteral("In step with the server (10m ago)"));

        panel->loadWorkSpaceFolders(shed);
        QTRY_VERIFY(chip()->isVisible());
        // Shed is in the list but has no record. A time carried over from Garden would show up
        // here as "Synced".
        QCOMPARE(chip()->text(), QStringLiteral("Sync status unknown"));

        // Leaving the synced list hides the chip.
        fixture->config().setSyncedWorkspaces({QStringLiteral("Garden")});
        // The configuration was changed without telling the panel, so the reload makes it look
        // again.
        panel->reloadWorkSpace();
        QTRY_VERIFY(!chip()->isVisible());
    }

    void chipLooksAsItsStatus()
    {
        const QString garden = fixture->makeWorkspace(QStringLiteral("Garden"), {QStringLiteral("a.md")});
        fixture->config().addSyncedWorkspace(QStringLiteral("Garden"));
        writeRecord(garden, recordAt(now.addSecs(-2 * 3600)));
        panel->loadWorkSpaceFolders(garden);
        QTRY_VERIFY(chip()->isVisible());
        const QImage image = chip()->grab().toImage();
        // A picture for a person to look at. The result of saving is not checked, so the test
        // passes without it.
        window->grab().save(QStringLiteral("/tmp/nimbrel-workspace-panel-synced.png"));
        // Border in the status colour (green: in step), fill the colour at 20 % over the panel.
        const QColor border = image.pixelColor(image.width() / 2, 0);
        // A tolerance of 40 on each channel around 4C AF 50 allows for the edge being blended with
        // what lies behind it.
        QVERIFY2(qAbs(border.red() - 0x4C) < 40 && qAbs(border.green() - 0xAF) < 40 && qAbs(border.blue() - 0x50) < 40,
                 qPrintable(border.name()));
        // Column 20 and row 2 are meant to hit the fill, inside the border and clear of the icon
        // and the text.
        const QColor fill = image.pixelColor(3 + 12 + 4 + 1, 2);
        const QColor container = customColors().containerColor;
        // Over a panel of (30, 30, 30) a fifth of the status green gives about (39, 59, 40): green
        // rises by 29, red by 9. The check needs a panel colour with less than 175 of green, or
        // green would not rise at all.
        QVERIFY2(fill.green() > container.green() && fill.green() - container.green() > fill.red() - container.red(),
                 qPrintable(fill.name()));
        QVERIFY(chip()->height() >= 12);
    }

    // A long failure fits the narrowest panel: elided on the chip, whole in its tooltip.
    void longFailureIsElided()
    {
        const QString garden = fixture->makeWorkspace(QStringLiteral("Garden"), {QStringLiteral("a.md")});
        fixture->config().addSyncedWorkspace(QStringLiteral("Garden"));
        const QString why = QStringLiteral("The server refused notes.md: the account's storage is full (507)");
        // The status as the engine would give it after a failed change, and nothing to read over it.
        header()->setStatusSource(nullptr);
        // The narrowest width comes before the text, so the first layout already has to shorten
        // it.
        panel->setPanelWidth(WorkspacePanel::kMinimumWidth);
        panel->loadWorkSpaceFolders(garden);
        // The three values are the membership in the synced list, the record's time, here none,
        // and the engine's status with its reason.
        header()->showStatus({true, std::nullopt, SyncStatus{SyncStatus::State::failed, 0, why}});
        QTRY_VERIFY(chip()->isVisible());
        // Polled because the layout may settle only after the chip has become visible.
        QTRY_VERIFY(chip()->geometry().right() < header()->width());
        // text() keeps the full message while shownText() is what fits, so shortening must not
        // change the first.
        QCOMPARE(chip()->text(), QStringLiteral("Sync failed: ") + why);
        QCOMPARE(chip()->toolTip(), chip()->text());
        // U+2026 is the single ellipsis character, not three dots.
        QVERIFY2(chip()->shownText().endsWith(QChar(0x2026)), qPrintable(chip()->shownText()));
        QVERIFY(chip()->shownText().startsWith(QStringLiteral("Sync failed")));
        QCOMPARE(chip()->colour(), WorkspaceSyncStatus::kRed);

        // A wider panel shows more of it.
        const QString narrow = chip()->shownText();
        panel->setPanelWidth(WorkspacePanel::kMaximumWidth);
        // At least 11 characters more have to appear, so a change of one or two letters does not
        // pass as growth.
        QTRY_VERIFY(chip()->shownText().size() > narrow.size() + 10);
        QVERIFY(chip()->geometry().right() < header()->width());
    }

    void chipTapRunsOneSyncAtATime()
    {
        const QString garden = fixture->makeWorkspace(QStringLiteral("Garden"), {QStringLiteral("a.md")});
        fixture->config().addSyncedWorkspace(QStringLiteral("Garden"));
        writeRecord(garden, recordAt(now.addDays(-1)));
        panel->loadWorkSpaceFolders(garden);
        // The header has to know the workspace as synced before the first tap, or that tap would
        // be ignored for another reason than the missing client.
        QTRY_VERIFY(header()->isSynced());

        // Without a sync client a tap does nothing.
        QTest::mouseClick(chip(), Qt::LeftButton);
        QVERIFY(!header()->isSyncing());

        Gate gate;
        QStringList started;
        // The runner holds references to this test's locals and uses them again after the wait, so
        // the test must not end before the sync has.
        header()->setSyncRunner([&](QString name) -> QCoro::Task<> {
            started << name;
            // The sync stops here until the test emits the signal, which gives a steady state in
            // which to check the running chip and tap it again.
            co_await qCoro(&gate, &Gate::opened);
            // Written before the coroutine ends, so the look at the record after the sync finds
            // the new time.
            writeRecord(garden, recordAt(now));
        });
        QTest::mouseClick(chip(), Qt::LeftButton);
        // The runner starts within the click itself, so its name is in the list without any wait.
        QCOMPARE(started, QStringList{QStringLiteral("Garden")});
        QVERIFY(header()->isSyncing());
        QVERIFY(chip()->isSyncing());
        QTest::mouseClick(chip(), Qt::LeftButton);
        // The second tap came while the first sync was still held, so it must be dropped.
        QCOMPARE(started.size(), 1);

        emit gate.opened();
        QTRY_VERIFY(!header()->isSyncing());
        QTRY_COMPARE(chip()->text(), QStringLiteral("Synced"));
        // Checked again after the end, since a tap that was queued instead of dropped would start
        // a second run only now.
        QCOMPARE(started.size(), 1);
    }

    void failedSyncIsReported()
    {
        const QString garden = fixture->makeWorkspace(QStringLiteral("Garden"), {QStringLiteral("a.md")});
        fixture->config().addSyncedWorkspace(QStringLiteral("Garden"));
        panel->loadWorkSpaceFolders(garden);
        QTRY_VERIFY(header()->isSynced());
        // The short timer makes the failure come after the coroutine has been suspended, as a
        // failed network call would. The timer lives in the coroutine's own frame, so it survives
        // the wait.
        header()->setSyncRunner([](QString) -> QCoro::Task<> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(1);
            co_await timer;
            throw NimbrelError(QStringLiteral("Server unreachable"));
        });
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);
        CapturedOutput output;
        QTest::mouseClick(chip(), Qt::LeftButton);
        QTRY_VERIFY(!header()->isSyncing());
        // The console gets the reason once, and the snack bar below gives the same reason in its
        // own words.
        QCOMPARE(output.lines(), QStringList{QStringLiteral("Error syncing workspace: Server unreachable")});
        QCOMPARE(snackBars.count(), 1);
        QCOMPARE(snackBars.at(0).at(0).toString(), QStringLiteral("Sync failed: Server unreachable"));
        // The second argument marks the message as an error.
        QCOMPARE(snackBars.at(0).at(1).toBool(), true);
        // No record was ever written here, so after the failure the chip falls back to what it
        // knew before.
        QCOMPARE(chip()->text(), QStringLiteral("Sync status unknown"));
    }

    void bodyShowsOneOfThreeStates_data()
    {
        // "-" is needed because an empty list already stands for a workspace with nothing in it.
        QTest::addColumn<QStringList>("entries"); // "-": no workspace
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("emptyText"); // empty: the tree
        QTest::addColumn<bool>("addButton");
        QTest::newRow("no workspace") << QStringList{"-"} << ""
                                      << "(No workspace loaded)" << false;
        QTest::newRow("empty folder") << QStringList{} << ""
                                      << "(Empty folder)" << true;
        // The folder is not empty on disk, so the tree is shown although it has no row to offer.
        QTest::newRow("only a hidden .config folder") << QStringList{".config/"} << ""
                                                      << "" << false;
        QTest::newRow("entries") << QStringList{"a.md", "notes/"} << ""
                                 << "" << false;
        // The tree stays in view during a search without results and shows a row saying so.
        QTest::newRow("a search that matches nothing") << QStringList{"a.md"} << "zzz"
                                                       << "" << false;
    }
    void bodyShowsOneOfThreeStates()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, search);
        QFETCH(QString, emptyText);
        QFETCH(bool, addButton);
        // The search is typed before any workspace is open and has to hold through the first load.
        // Switching from one workspace to another ends it instead, as searchFieldFiltersTheTree()
        // checks.
        if (!search.isEmpty()) {
            QTest::mouseClick(child("searchButton"), Qt::LeftButton);
            QTest::keyClicks(child<QLineEdit>("searchField"), search);
        }
        if (entries != QStringList{"-"})
            panel->loadWorkSpaceFolders(fixture->makeWorkspace(QStringLiteral("w"), entries));
        QVERIFY(treeIdle());
        if (emptyText.isEmpty()) {
            QCOMPARE(body()->state(), WorkspaceBody::State::tree);
            QVERIFY(tree()->isVisible());
            QVERIFY(!child("emptyView")->isVisible());
            if (!search.isEmpty()) {
                // The message is itself a row of the model, so the count is 1 and not 0.
                QCOMPARE(tree()->treeModel()->rowCount(), 1);
                QCOMPARE(tree()->treeModel()->index(0, 0).data().toString(), QStringLiteral("No results"));
            }
            // The checks below are about the empty view, which rows with the tree never show.
            return;
        }
        QVERIFY(!tree()->isVisible());
        auto *text = child<QLabel>("emptyText");
        QVERIFY(text->isVisible());
        QCOMPARE(text->text(), emptyText);
        QVERIFY(text->font().italic());
        QCOMPARE(child("addButton")->isVisible(), addButton);
    }

    // When the last shown entry goes (another program deletes it), a workspace left with only
    // its hidden ".config" shows an empty tree, as it does when opened so.
    void treeLeftWithOnlyAHiddenConfigFolderShowsNoRow()
    {
        const QString workspace =
            fixture->makeWorkspace(QStringLiteral("w"), {QStringLiteral(".config/"), QStringLiteral("draft.md")});
        panel->loadWorkSpaceFolders(workspace);
        QVERIFY(treeIdle());
        // The one row is draft.md; ".config" gets none.
        QCOMPARE(tree()->treeModel()->rowCount(), 1);
        QVERIFY(QFile::remove(workspace + QStringLiteral("/draft.md")));
        // The file is removed behind the panel's back, so the tree has to notice the change by
        // itself, within 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!tree()->treeModel()->indexForPath(workspace + QStringLiteral("/draft.md")).isValid(),
                                 5000);
        // Removing the row may set off more work in the model, so the count is read only once that
        // is over.
        QVERIFY(treeIdle());
        QCOMPARE(tree()->treeModel()->rowCount(), 0);
        // The hidden folder still counts as content, so the body must not change over to "(Empty
        // folder)".
        QCOMPARE(body()->state(), WorkspaceBody::State::tree);
    }

    // The body's menu: right-click on the empty view, on the tree's blank area, or the "+"
    // button; it creates entries in the workspace folder and the body follows.
    void bodyMenuCreatesInTheWorkspace()
    {
        // An empty label stands for a separator.
        const QStringList expected{"New note", "New text file", "New noteStream", "New folder", "", "Paste",
                                   "",         "Edit workspace"};
        // Without a workspace there is no menu.
        QTest::mouseClick(body(), Qt::RightButton);
        // The simulated click brings only mouse events, so the context menu event is built and
        // sent by hand.
        QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(20, 20), body()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(child("emptyView"), &none);
        // Time for a menu that must not show.
        QTest::qWait(20);
        QVERIFY(!shownContextMenu());

        const QString workspace = fixture->makeWorkspace(QStringLiteral("w"));
        panel->loadWorkSpaceFolders(workspace);
        auto *add = child<QToolButton>("addButton");
        QVERIFY(add->isVisible());
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(shownContextMenu());
        QCOMPARE(menuLabels(shownContextMenu()), expected);
        // Opened by the button, the menu stands at the button's centre, not at the pointer.
        QCOMPARE(shownContextMenu()->pos(), add->mapToGlobal(add->rect().center()));

        QVERIFY(chooseMenuEntry(QStringLiteral("New folder")));
        FileSystemDialog *dialog = nullptr;
        // The pointer is assigned inside the polled condition, so after the wait it holds the
        // dialog that was found.
        QTRY_VERIFY((dialog = window->findChild<FileSystemDialog *>()) && dialog->isOpen());
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("nameField")), QStringLiteral("ideas"));
        QTest::keyClick(dialog->findChild<QLineEdit *>(QStringLiteral("nameField")), Qt::Key_Return);
        QTRY_VERIFY(QFileInfo(workspace + QStringLiteral("/ideas")).isDir());
        // The first entry turns the empty view into the tree without a reload by the test.
        QTRY_COMPARE(body()->state(), WorkspaceBody::State::tree);
        QTRY_VERIFY(tree()->treeModel()->indexForPath(workspace + QStringLiteral("/ideas")).isValid());

        // Right-click below the rows: the same menu, at the pointer.
        const QPoint blank = blankTreePoint();
        // The event takes the point twice, in viewport coordinates and on the screen; the menu's
        // place is compared with the screen one.
        QContextMenuEvent right(QContextMenuEvent::Mouse, blank, tree()->viewport()->mapToGlobal(blank));
        QApplication::sendEvent(tree()->viewport(), &right);
        QTRY_VERIFY(shownContextMenu());
        QCOMPARE(menuLabels(shownContextMenu()), expected);
        QCOMPARE(shownContextMenu()->pos(), tree()->viewport()->mapToGlobal(blank));

        // "Edit workspace" has no action yet: it is greyed out.
        QCOMPARE(shownContextMenu()->actions().last()->text(), QStringLiteral("Edit workspace"));
        QVERIFY(!shownContextMenu()->actions().last()->isEnabled());
        // A popup menu takes mouse and keyboard input while it is open, so it is closed before the
        // test ends.
        shownContextMenu()->close();
    }

    void longPressOpensTheMenuAtTheCentre()
    {
        panel->loadWorkSpaceFolders(fixture->makeWorkspace(QStringLiteral("w")));
        QWidget *empty = child("emptyView");
        // Only the press is sent, and the button stays down while the test waits for the menu to
        // open.
        QTest::mousePress(empty, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(shownContextMenu());
        // The centre of the body, although the press was at (10, 10) in the corner.
        QCOMPARE(shownContextMenu()->pos(), body()->mapToGlobal(body()->rect().center()));
        // Ends the press, so no button counts as held when the widgets go.
        QTest::mouseRelease(empty, Qt::LeftButton, {}, QPoint(10, 10));
    }

    void dropOnTheBodyMovesToTheWorkspaceRoot_data()
    {
        QTest::addColumn<QString>("where"); // "blank": below the tree's rows; "empty": the empty view
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("movedTo"); // empty: nothing moves
        // "taken" is about the drag and "movedTo" about the files: an entry can be accepted by the
        // body and still not be moved.
        QTest::newRow("nested file") << "blank"
                                     << "deep/inner/plan.md" << false << true << "plan.md";
        QTest::newRow("nested folder") << "blank"
                                       << "deep/inner" << true << true << "inner";
        // An empty entry stands for the workspace folder, which cannot move into itself; the body
        // refuses it while it still hovers.
        QTest::newRow("the workspace folder itself") << "blank"
                                                     << "" << true << false << "";
        // The root already has an a.md. The body accepts the drop, and the file manager refuses it
        // afterwards.
        QTest::newRow("onto a taken name") << "blank"
                                           << "deep/a.md" << false << true << "";
        // With no rows to aim at, the empty view has to take drops too, here from a folder outside
        // the workspace.
        QTest::newRow("a file from another folder onto the empty view") << "empty"
                                                                        << "../other/x.md" << false << true << "x.md";
    }
    void dropOnTheBodyMovesToTheWorkspaceRoot()
    {
        QFETCH(QString, where);
        QFETCH(QString, entry);
        QFETCH(bool, isFolder);
        QFETCH(bool, taken);
        QFETCH(QString, movedTo);
        fixture->makeWorkspace(QStringLiteral("other"), {QStringLiteral("x.md")});
        const QString workspace = fixture->makeWorkspace(
            QStringLiteral("w"),
            where == u"empty" ? QStringList{} : QStringList{"a.md", "deep/a.md", "deep/inner/plan.md"});
        panel->loadWorkSpaceFolders(workspace);
        QVERIFY(treeIdle());
        // Resolves the dots, so "../other/x.md" becomes the plain path of the file in the
        // neighbouring workspace.
        const QString source = entry.isEmpty() ? workspace : QDir::cleanPath(workspace + u'/' + entry);
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);
        QSignalSpy reloads(panel, &WorkspacePanel::reloaded);

        QWidget *target = where == u"empty" ? child("emptyView") : tree()->viewport();
        const QPoint at = where == u"empty" ? QPoint(10, 10) : blankTreePoint();
        // Makes sure that the point really lies below the rows; on a row the drop would be the
        // row's to take. The empty view is excused, as its point does not belong to the tree.
        QVERIFY(!tree()->rowAt(at).isValid() || where == u"empty");
        // While the drag hovers, the body shows it takes the entry.
        dragTo(target, at, source, isFolder, false);
        QCOMPARE(body()->isDropHighlighted(), taken);
        QDragLeaveEvent leave;
        // The hover was left without a drop, so this event has to clear the highlight before the
        // full drag begins.
        QApplication::sendEvent(target, &leave);
        QVERIFY(!body()->isDropHighlighted());

        QCOMPARE(dragTo(target, at, source, isFolder), taken);
        if (!movedTo.isEmpty()) {
            QTRY_VERIFY(QFileInfo::exists(workspace + u'/' + movedTo));
            // The entry is gone from its old place, so it was moved and not copied.
            QVERIFY(!QFileInfo::exists(source));
            QTRY_VERIFY(reloads.count() >= 1);
            QCOMPARE(snackBars.count(), 0);
            return;
        }
        // Time for a move that must not come.
        QTest::qWait(30);
        QVERIFY(QFileInfo::exists(source));
        // Without a move there is no reason to reload, even when the body accepted the drop.
        QCOMPARE(reloads.count(), 0);
        if (taken) {
            // Refused by the file manager: a red snack bar, and both files keep their content.
            QTRY_COMPARE(snackBars.count(), 1);
            QVERIFY(snackBars.at(0).at(0).toString().startsWith(QStringLiteral("Error moving item: ")));
            QCOMPARE(snackBars.at(0).at(1).toBool(), true);
            QFile rootFile(workspace + QStringLiteral("/a.md"));
            QVERIFY(rootFile.open(QIODevice::ReadOnly));
            // The fixture fills a new file with its own path. The a.md in the root still holding
            // its path shows that deep/a.md has not replaced it.
            QCOMPARE(rootFile.readAll(), (workspace + QStringLiteral("/a.md")).toUtf8());
        }
    }

    // Rows come first: a drop on a folder row moves into that folder, not to the root.
    void dropOnARowIsTheRowsToTake()
    {
        const QString workspace =
            fixture->makeWorkspace(QStringLiteral("w"), {QStringLiteral("box/"), QStringLiteral("deep/plan.md")});
        panel->loadWorkSpaceFolders(workspace);
        QVERIFY(treeIdle());
        const QModelIndex box = tree()->treeModel()->indexForPath(workspace + QStringLiteral("/box"));
        QVERIFY(box.isValid());
        // The centre of the row's rectangle hits the row itself, in contrast to the blank point
        // used by the other drops.
        QVERIFY(dragTo(tree()->viewport(), tree()->visualRect(box).center(),
                       workspace + QStringLiteral("/deep/plan.md"), false));
        // The row took the drag, so the body must not present itself as the target as well.
        QVERIFY(!body()->isDropHighlighted());
        QTRY_VERIFY(QFileInfo::exists(workspace + QStringLiteral("/box/plan.md")));
        // Checked after the file has arrived in "box", so a second move to the root would not go
        // unseen for lack of waiting.
        QVERIFY(!QFileInfo::exists(workspace + QStringLiteral("/plan.md")));
    }

    // A theme change that leaves the palette as it was still reaches the panel's icons and fills.
    void followsThemeColoursOutsideThePalette_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("widget");
        QTest::newRow("icon colour, search button") << "iconColor"
                                                    << "searchButton";
        QTest::newRow("icon colour, add button") << "iconColor"
                                                 << "addButton";
        QTest::newRow("tile fill, add button") << "containerColor1"
                                               << "addButton";
    }
    void followsThemeColoursOutsideThePalette()
    {
        QFETCH(QString, field);
        QFETCH(QString, widget);
        panel->loadWorkSpaceFolders(fixture->makeWorkspace(QStringLiteral("w")));
        QVERIFY(treeIdle());
        QWidget *target = child(widget.toLatin1().constData());
        QVERIFY(target);
        // The add button belongs to the empty view, so it shows only once the workspace is known
        // to be empty.
        QTRY_VERIFY(target->isVisible());
        // Looks for one pixel of exactly this colour. Blended edges do not count, so the icon or
        // the fill has to contain at least one solid pixel.
        const auto shows = [target](const QColor &colour) {
            const QImage shot = target->grab().toImage();
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.pixel(x, y) == colour.rgba())
                        return true;
            return false;
        };
        const QColor colour(0x12, 0xab, 0x34);
        // Guards the check at the end: if the colour were already on the widget, finding it later
        // would prove nothing.
        QVERIFY(!shows(colour));
        const QPalette before = QApplication::palette();

        // A copy of the current theme with one field changed, so nothing else can cause the new
        // look.
        ThemeModel theme = fixture->store.themes->currentTheme();
        (field == u"iconColor" ? theme.iconColor : theme.containerColor1) = colour;
        fixture->store.themes->setCurrentTheme(theme);
        // With the palette unchanged Qt has no palette change to announce, so the widgets must
        // learn of the new colour from the theme itself.
        QCOMPARE(QApplication::palette(), before);
        QTRY_VERIFY(shows(colour));
    }

    // The body moves only this window's own drags: the same format from anywhere else is no move.
    void foreignDataWithTheMoveFormatMovesNothing()
    {
        const QString workspace = fixture->makeWorkspace(QStringLiteral("w"), {QStringLiteral("deep/plan.md")});
        panel->loadWorkSpaceFolders(workspace);
        QVERIFY(treeIdle());
        const QString entry = workspace + QStringLiteral("/deep/plan.md");
        QMimeData data;
        // The format name is the right one and the data holds a real path, but the object was not
        // made by FileTreeDrag::mimeDataFor().
        data.setData(QString::fromLatin1(FileTreeDrag::kMimeType), "f" + entry.toUtf8());
        const QPoint at = blankTreePoint();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(tree()->viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        QVERIFY(!body()->isDropHighlighted());
        // Sent although the enter event was refused, so the drop has to be refused by its own
        // check and not just for want of a hover.
        QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(tree()->viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        // Time for a move that must not come.
        QTest::qWait(50);
        QVERIFY(QFileInfo::exists(entry));
        QVERIFY(!QFileInfo::exists(workspace + QStringLiteral("/plan.md")));
    }

    void searchFieldFiltersTheTree()
    {
        // "note" fits Notes.md, whatever the case, and a file two folders down, but neither the
        // folder Other nor the file in it.
        const QString garden = fixture->makeWorkspace(
            QStringLiteral("Garden"),
            {QStringLiteral("Notes.md"), QStringLiteral("Archive/2020/old-note.txt"), QStringLiteral("Other/b.txt")});
        const QString shed = fixture->makeWorkspace(QStringLiteral("Shed"), {QStringLiteral("note.txt")});
        panel->loadWorkSpaceFolders(garden);
        auto *button = child<QToolButton>("searchButton");
        // The field is made by the first search.
        QVERIFY(!panel->findChild<QLineEdit *>(QStringLiteral("searchField")));
        // Kept as a picture, so the icon can be compared after the search opens and again after it
        // closes.
        const QImage closedIcon = button->icon().pixmap(18).toImage();

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(panel->isSearching());
        auto *field = child<QLineEdit>("searchField");
        QVERIFY(field->isVisible());
        QCOMPARE(field->placeholderText(), QStringLiteral("Search..."));
        QVERIFY(button->icon().pixmap(18).toImage() != closedIcon);
        auto *clear = field->findChild<QAction *>(QStringLiteral("clearSearch"));
        // The action exists from the start and is hidden while the field is empty.
        QVERIFY(clear && !clear->isVisible());
        QTest::keyClicks(field, QStringLiteral("zz"));
        QVERIFY(clear->isVisible());
        // Clearing empties the text but leaves the search open, so typing can go on in the same
        // field.
        clear->trigger();
        QCOMPARE(field->text(), QString());
        QCOMPARE(panel->searchQuery(), QString());
        QVERIFY(!clear->isVisible());
        QTest::keyClicks(field, QStringLiteral("note"));
        QCOMPARE(panel->searchQuery(), QStringLiteral("note"));
        QCOMPARE(tree()->searchText(), QStringLiteral("note"));
        QVERIFY(treeIdle());
        // The match lies inside folders that were never opened by hand, so the search has to bring
        // its parents into the model as well.
        QTRY_VERIFY(tree()->treeModel()->indexForPath(garden + QStringLiteral("/Archive/2020/old-note.txt")).isValid());
        // A folder with no match inside is left out.
        QVERIFY(!tree()->treeModel()->indexForPath(garden + QStringLiteral("/Other")).isValid());
        window->grab().save(QStringLiteral("/tmp/nimbrel-workspace-panel-search.png"));

        // Closing the search empties it.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!panel->isSearching());
        QVERIFY(!field->isVisible());
        QCOMPARE(field->text(), QString());
        QCOMPARE(panel->searchQuery(), QString());
        QCOMPARE(tree()->searchText(), QString());
        QCOMPARE(button->icon().pixmap(18).toImage(), closedIcon);

        // Another workspace ends the search too: its tree shows its own entries.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("zz"));
        // "zz" fits nothing in Shed, so if the search lived on, note.txt could not be found in the
        // tree below.
        panel->loadWorkSpaceFolders(shed);
        QVERIFY(!panel->isSearching());
        QVERIFY(!field->isVisible());
        QCOMPARE(panel->searchQuery(), QString());
        QCOMPARE(tree()->searchText(), QString());
        QVERIFY(treeIdle());
        QVERIFY(tree()->treeModel()->indexForPath(shed + QStringLiteral("/note.txt")).isValid());
        QCOMPARE(button->icon().pixmap(18).toImage(), closedIcon);
    }

    void searchFindsNotesByTheirText()
    {
        const QString garden = fixture->makeWorkspace(QStringLiteral("Garden"), {QStringLiteral("Plans.md")});
        // The path is prepared with its folder first, and the fixture's own text in the file is
        // then replaced.
        PanelFixture::make(garden + QStringLiteral("/beds/spring.txt"));
        QFile note(garden + QStringLiteral("/beds/spring.txt"));
        QVERIFY(note.open(QIODevice::WriteOnly | QIODevice::Truncate));
        note.write("Sow the lavender by the wall\n");
        // Closed before the workspace loads, so the search reads the whole text from disk.
        note.close();
        panel->loadWorkSpaceFolders(garden);
        QVERIFY(treeIdle());

        QTest::mouseClick(child("searchButton"), Qt::LeftButton);
        // The word is in the text and not in a file name, and it is typed with a capital that the
        // text does not have.
        QTest::keyClicks(child<QLineEdit>("searchField"), QStringLiteral("Lavender"));
        QVERIFY(treeIdle());
        FileTreeModel *model = tree()->treeModel();
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row)
            shown << model->index(row, 0).data().toString();
        // Three rows for one hit: the heading, the path without its extension and the line that
        // holds the word.
        QCOMPARE(shown, (QStringList{"Found in text", "beds/spring", "Sow the lavender by the wall"}));
        window->grab().save(QStringLiteral("/tmp/nimbrel-workspace-panel-content-search.png"));

        // Adds a letter to make "Lavenders", which the text does not contain, so the earlier hit
        // has to go.
        QTest::keyClicks(child<QLineEdit>("searchField"), QStringLiteral("s"));
        QVERIFY(treeIdle());
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("No results"));
    }

    // Escape in the search field empties and closes it, and the keyboard goes on in the tree.
    void escapeEndsTheSearch()
    {
        panel->loadWorkSpaceFolders(fixture->makeWorkspace(QStringLiteral("w"), {QStringLiteral("a.md")}));
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        panel->toggleSearch();
        auto *field = child<QLineEdit>("searchField");
        // The keyboard focus has to be in the field first, or the later check that it moves on to
        // the tree would show little.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, QStringLiteral("zz"));
        QCOMPARE(tree()->searchText(), QStringLiteral("zz"));
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!panel->isSearching());
        QVERIFY(!field->isVisible());
        QCOMPARE(field->text(), QString());
        QCOMPARE(tree()->searchText(), QString());
        // The field is hidden by now, so without this hand-over the keyboard would be left without
        // a useful target.
        QCOMPARE(QApplication::focusWidget(), tree());
    }

    // Icon buttons say what they do; the one with no action yet is greyed and says so.
    void iconButtonsHaveToolTips()
    {
        panel->loadWorkSpaceFolders(fixture->makeWorkspace(QStringLiteral("w")));
        QCOMPARE(child("searchButton")->toolTip(), QStringLiteral("Search"));
        QCOMPARE(child("addButton")->toolTip(), QStringLiteral("Create in this workspace"));
        // The tool tip is checked on a disabled button on purpose: it is what tells the user why a
        // click does nothing.
        QVERIFY(!child("folderCopyButton")->isEnabled());
        QCOMPARE(child("folderCopyButton")->toolTip(), QStringLiteral("Copy folder (not available yet)"));
        panel->toggleSearch();
        // The same button opens and closes the search, so its tool tip has to follow the state.
        QCOMPARE(child("searchButton")->toolTip(), QStringLiteral("Close search"));
    }

    void emptyingForgetsTheWorkspace()
    {
        const QString garden = fixture->makeWorkspace(QStringLiteral("Garden"), {QStringLiteral("a.md")});
        QSignalSpy changed(panel, &WorkspacePanel::workspaceChanged);
        panel->loadWorkSpaceFolders(garden);
        // The path is known as soon as the call returns, before the tree has been filled.
        QCOMPARE(panel->currentWorkspace(), garden);
        panel->emptyWorkSpaceFolders();
        QCOMPARE(panel->currentWorkspace(), QString());
        QCOMPARE(body()->state(), WorkspaceBody::State::noWorkspace);
        // One signal for opening and one for emptying.
        QCOMPARE(changed.count(), 2);
        // Reloading with nothing open does nothing.
        QSignalSpy reloads(panel, &WorkspacePanel::reloaded);
        panel->reloadWorkSpace();
        // The spy is made after the workspace is closed, so it counts only what this reload does.
        QCOMPARE(reloads.count(), 0);
    }
};

// Both Gate and the test class are declared in this file with Q_OBJECT, so the moc output included
// below is needed for the two of them.
QTEST_MAIN(TestWorkspacePanel)
#include "tst_WorkspacePanel.moc"
