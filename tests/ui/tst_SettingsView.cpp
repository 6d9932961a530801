/*
 * Exercises the settings dialog inside the real main window: opening and closing, choosing
 * sections, the wide and narrow layouts, resizing, theme colours, and the page that lists
 * workspaces. Most tests prepare files, configuration or a page factory first, then call
 * showRoot(), openSettings() and the click helpers, since the window and its pages read that state
 * as they are built. GuardedPage and Questions stand for a page that delays its own closing. Many
 * checks wait, because folder counting, theme fades and the answers of guarded pages finish later.
 */
#include "ChildProcess.h"
#include "PanelFixture.h"
#include "ui/panels/SideRail.h"
#include "ui/settings/PlaceholderSettingsPage.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsResizeGrip.h"
#include "ui/settings/SettingsSectionBar.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/WorkspacesSettings.h"
#include "ui/shell/Nimbrel.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/ThemeFade.h"
#include "ui/widgets/BusyIndicator.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoroTimer>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <unistd.h>

// How often a GuardedPage was asked, and how often it has answered.
struct Questions {
    // The counters live in the test rather than in the page, so they can still be read after the
    // page has been deleted.
    int asked = 0;
    int answered = 0;
};

// A page with unsaved changes: asked whether it may be left, it answers as the test says, a
// moment later, as a question to the user would.
class GuardedPage : public QLabel, public SettingsPageGuard {
public:
    // The counters are held by reference and must outlive the page.
    GuardedPage(bool answer, Questions &questions, QWidget *parent)
        : QLabel(QStringLiteral("edits"), parent), _answer(answer), _questions(questions)
    {
    }
    QCoro::Task<bool> mayLeave() override
    {
        // Counted before the first suspension. A QCoro task runs up to that point within the call,
        // so a test sees the new count right after its click.
        ++_questions.asked;
        // The page may be gone by the time the answer comes.
        const bool answer = _answer;
        Questions &questions = _questions;
        // The pause leaves time for further clicks while the question is still open.
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        ++questions.answered;
        co_return answer;
    }

private:
    bool _answer;
    Questions &_questions;
};

// The settings view opened from the side rail's gear in the real root window, over a temporary
// Documents folder, driven with the pointer.
// The moment the ages of the last change are told at, in UTC: counted from the epoch alike in every time zone.
static QDateTime ageReference()
{
    // A fixed moment keeps the expected texts independent of the day the test runs. In much of
    // Europe the clocks go forward on this date, so ages counted in local time could be an hour
    // off.
    return QDateTime(QDate(2026, 3, 29), QTime(12, 0), QTimeZone::utc());
}

// The version that "nimbrel --version" prints after the name.
static QString versionOfTheApp()
{
    ChildProcess app;
    app.start(qEnvironmentVariable("NIMBREL_APP_BIN"), {QStringLiteral("--version")});
    app.waitForFinished(30000);
    // Everything after the first space, so "nimbrel 1.2.3" gives "1.2.3".
    return QString::fromUtf8(app.readAllStandardOutput()).trimmed().section(u' ', 1);
}

class TestSettingsView : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // Declared after the fixture it is built from, so it is destroyed first; cleanup() keeps the
    // same order.
    std::unique_ptr<Nimbrel> root;
    std::unique_ptr<QTemporaryDir> outsideDir;

    QString appFolder() const { return fixture->store.appFolder(); }
    SideRailButtonList *rail() const { return root->findChild<SideRailButtonList *>(); }
    QListWidget *sectionList(SettingsView *view) const
    {
        return view->findChild<QListWidget *>(QStringLiteral("settingsSectionList"));
    }
    SettingsSectionBar *sectionBar(SettingsView *view) const { return view->findChild<SettingsSectionBar *>(); }

    void showRoot(QSize size = {1000, 640})
    {
        root = std::make_unique<Nimbrel>(fixture->files(), fixture->config(), fixture->sync(), fixture->workspaces(),
                                         *fixture->appTheme);
        root->resize(size);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        // Runs the event loop until the folder has been read, so the rail and the settings pages
        // have their workspaces when a test goes on.
        QCoro::waitFor(fixture->files().openAppFolder());
    }

    // Presses the gear and yields the dialog once it is open and laid out.
    SettingsView *openSettings()
    {
        // Yields null when the gear is missing or the dialog does not open in time; callers check
        // the result with QVERIFY.
        auto *gear = root->findChild<QAbstractButton *>(QStringLiteral("settingsButton"));
        if (!gear)
            return nullptr;
        QTest::mouseClick(gear, Qt::LeftButton);
        SettingsView *view = nullptr;
        const bool opened = QTest::qWaitFor([&] {
            // Looked up again on each round, because the view need not exist yet right after the
            // click.
            view = root->findChild<SettingsView *>();
            return view && view->isOpen() && view->isVisible();
        });
        return opened ? view : nullptr;
    }

    // Clicks a section's row in the side list, as a user does.
    static void clickListRow(QListWidget *list, int row)
    {
        // A row scrolled out of sight has a rectangle outside the viewport, and a click there
        // would miss it.
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    // Drags the grip by a movement: press, one move of the pointer with the button held, release.
    static void dragGrip(SettingsView *view, const QPoint &movement)
    {
        auto *grip = view->findChild<SettingsResizeGrip *>();
        const QPoint start = grip->rect().center();
        QTest::mousePress(grip, Qt::LeftButton, {}, start);
        // Built by hand so that it carries the held left button. Local and global positions are
        // shifted alike, so they describe the same point.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + movement), QPointF(grip->mapToGlobal(start + movement)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grip, &move);
        // The grip may have moved with the corner by now, so its centre is worked out afresh.
        QTest::mouseRelease(grip, Qt::LeftButton, {}, grip->rect().center());
    }

    static QStringList labelTexts(QWidget *page, const QString &name)
    {
        QStringList texts;
        for (QLabel *label : page->findChildren<QLabel *>(name))
            texts << label->text();
        return texts;
    }

    QColor colourAt(QWidget *widget, const QPoint &at) const
    {
        // The whole window is grabbed, so the pixel shows all layers as they lie over each other.
        // Widget coordinates index the image directly, which holds at a device pixel ratio of 1.
        return root->grab().toImage().pixelColor(widget->mapTo(root.get(), at));
    }

    // A translucent theme colour as it shows over what lies beneath.
    static QColor over(const QColor &top, const QColor &beneath)
    {
        const double a = top.alphaF();
        const auto mix = [a](int t, int b) { return qRound(t * a + b * (1 - a)); };
        return QColor(mix(top.red(), beneath.red()), mix(top.green(), beneath.green()),
                      mix(top.blue(), beneath.blue()));
    }

    static bool near(const QColor &a, const QColor &b)
    {
        // Mixing colours rounds, so up to 2 per channel counts as equal.
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    }

    QStringList railNames() const
    {
        QStringList names;
        for (WorkspaceButton *button : rail()->buttons())
            names << button->name();
        return names;
    }

    static void writeFile(const QString &path, qint64 bytes, const QDateTime &modified)
    {
        PanelFixture::make(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        // Only the length matters, so the file is stretched to size instead of being filled with
        // data.
        QVERIFY(file.resize(bytes));
        // The time is set last, because changing the length would stamp the file with the present
        // moment.
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    WorkspacesSettings *openWorkspacesPage(SettingsView *view)
    {
        // Row 7 is the Workspaces section. The cast gives null if another kind of page is shown.
        clickListRow(sectionList(view), 7);
        return qobject_cast<WorkspacesSettings *>(view->currentPage());
    }

    // The table's rows by workspace name: location, size and age as shown.
    static QMap<QString, QStringList> tableRows(QTableWidget *table)
    {
        // Keyed by name, so two rows of the same name would merge into one; a test that looks for
        // duplicates has to compare rowCount() as well.
        QMap<QString, QStringList> rows;
        for (int row = 0; row < table->rowCount(); ++row) {
            // The name is in a label within a cell widget, while the other three columns are plain
            // table items.
            const QString name =
                table->cellWidget(row, 0)->findChild<QLabel *>(QStringLiteral("workspaceName"))->text();
            rows.insert(name, {table->item(row, 1)->text(), table->item(row, 2)->text(), table->item(row, 3)->text()});
        }
        return rows;
    }

private slots:
    void init()
    {
        // No window is made here, so that each test can set up files and pages before it calls
        // showRoot().
        fixture = std::make_unique<PanelFixture>();
        outsideDir = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        // The registration outlasts a test, and the factories capture locals of the test that made
        // them. An empty factory brings the placeholder back for the tests that follow.
        registerSettingsPage(QStringLiteral("Sync"), {});
        root.reset();
        fixture.reset();
        outsideDir.reset();
    }

    void opensFromTheGearOverAClearBarrier()
    {
        showRoot();
        // At (990, 10), well clear of the dialog, which begins at y 96 and ends before x 850.
        const QPoint outside(root->width() - 10, 10);
        const QColor before = root->grab().toImage().pixelColor(outside);
        SettingsView *view = openSettings();
        QVERIFY(view);

        // 70 % of the window, centred, wide enough for the side list, at "General".
        QCOMPARE(view->dialogSize(), QSize(700, 448));
        // Centred in 1000 x 640: (1000 - 700) / 2 is 150 and (640 - 448) / 2 is 96.
        QCOMPARE(view->card()->geometry(), QRect(150, 96, 700, 448));
        QVERIFY(view->isWideLayout());
        QVERIFY(sectionList(view)->isVisible());
        QVERIFY(!sectionBar(view)->isVisible());
        QCOMPARE(sectionList(view)->width(), SettingsView::kListWidth);
        QCOMPARE(view->selectedIndex(), 0);
        QCOMPARE(labelTexts(view->currentPage(), QStringLiteral("pageHeading")), QStringList{"General Settings"});
        // The window beneath is not dimmed.
        QCOMPARE(root->grab().toImage().pixelColor(outside), before);

        // A click beside the dialog closes it; the next opening starts afresh.
        clickListRow(sectionList(view), 4);
        // The view covers the whole window, so a point in window coordinates can be used for it as
        // it is.
        QTest::mouseClick(view, Qt::LeftButton, {}, outside);
        // The view is destroyed on closing, not merely hidden, which is why section 4 is forgotten
        // by the next opening.
        QTRY_VERIFY(!root->findChild<SettingsView *>());
        view = openSettings();
        QVERIFY(view);
        QCOMPARE(view->selectedIndex(), 0);
    }

    void choosingASectionShowsItsPage_data()
    {
        // The index is the row in the side list. Row 7 is left out because it has a page of its
        // own, covered by the workspaces tests below.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("heading"); // empty for a separator's empty page
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("General") << 0 << "General Settings" << QStringList{"General settings ..."};
        QTest::newRow("Preferences") << 1 << "Preferences" << QStringList{"Preferences settings ..."};
        QTest::newRow("Appearance, no page registered") << 2 << "Appearance" << QStringList{"Appearance settings ..."};
        QTest::newRow("Language") << 3 << "Language Settings" << QStringList{"Language settings ..."};
        QTest::newRow("Notifications") << 4 << "Notification Settings" << QStringList{"Notification settings ..."};
        QTest::newRow("Security") << 5 << "Security Settings" << QStringList{"Security settings ..."};
        QTest::newRow("first separator") << 6 << QString() << QStringList();
        QTest::newRow("Sync, no page registered") << 8 << "Sync" << QStringList{"Sync settings ..."};
        QTest::newRow("Devices") << 9 << "Device Settings" << QStringList{"Device settings ..."};
        QTest::newRow("second separator") << 10 << QString() << QStringList();
        QTest::newRow("Release Notes") << 11 << "Release Notes" << QStringList{"Release notes ..."};
        QTest::newRow("Advanced") << 12 << "Advanced Settings" << QStringList{"Advanced settings ..."};
        // The expected version comes from running the program itself, so the page and the command
        // line have to agree.
        QTest::newRow("About") << 13 << "About"
                               << QStringList{"Nimbrel", "Version " + versionOfTheApp(),
                                              "Emoji pictures: OpenMoji (openmoji.org), licensed under CC BY-SA 4.0."};
    }
    void choosingASectionShowsItsPage()
    {
        QFETCH(int, index);
        QFETCH(QString, heading);
        QFETCH(QStringList, lines);
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);
        QListWidget *list = sectionList(view);
        // Twelve sections and two separators; a separator takes a row and can be chosen like a
        // section.
        QCOMPARE(list->count(), 14);
        QCOMPARE(list->item(index)->text(), SettingsView::sectionTitles().at(index));

        clickListRow(list, index);
        QCOMPARE(view->selectedIndex(), index);
        QCOMPARE(list->currentRow(), index);
        QWidget *page = view->currentPage();
        QVERIFY(page);
        QVERIFY(page->isVisible());
        if (heading.isEmpty()) {
            // A separator's page holds no labels, so the spacing checks below do not apply to it.
            QVERIFY(page->findChildren<QLabel *>().isEmpty());
            return;
        }
        QCOMPARE(labelTexts(page, QStringLiteral("pageHeading")), QStringList{heading});
        QCOMPARE(labelTexts(page, QStringLiteral("pageLine")), lines);
        // 16 px of space around the page; the lines 16 px under the heading, 8 px apart.
        QCOMPARE(page->mapTo(view->card(), QPoint(0, 0)).x(), SettingsView::kListWidth + 1 + SettingsView::kPageSpace);
        QCOMPARE(page->mapTo(view->card(), QPoint(0, 0)).y(), SettingsView::kPageSpace);
        const QList<QLabel *> labels = page->findChildren<QLabel *>(QStringLiteral("pageLine"));
        auto *title = page->findChild<QLabel *>(QStringLiteral("pageHeading"));
        // bottom() is the last row inside a rectangle, hence the extra 1. A heading at y 16 that
        // is 30 high has its bottom at 45; a line at y 62 then leaves 62 - 45 - 1 = 16.
        QCOMPARE(labels.first()->y() - title->geometry().bottom() - 1, PlaceholderSettingsPage::kHeadingSpace);
        for (int i = 1; i < labels.size(); ++i)
            QCOMPARE(labels.at(i)->y() - labels.at(i - 1)->geometry().bottom() - 1,
                     PlaceholderSettingsPage::kLineSpace);
    }

    void registeredPageIsMadeOnceWhenFirstChosen()
    {
        int made = 0;
        // Registered before the window exists. The counter shows when the factory runs and how
        // often.
        registerSettingsPage(QStringLiteral("Sync"), [&made](QWidget *parent) {
            ++made;
            auto *page = new QLabel(QStringLiteral("account page"), parent);
            page->setObjectName(QStringLiteral("accountPage"));
            return page;
        });
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);
        // Opening the dialog at "General" does not yet build the page of another section.
        QCOMPARE(made, 0);
        clickListRow(sectionList(view), 8);
        QCOMPARE(made, 1);
        QCOMPARE(view->currentPage()->objectName(), QStringLiteral("accountPage"));
        QVERIFY(view->currentPage()->isVisible());
        // Leaving and coming back shows the same page.
        clickListRow(sectionList(view), 0);
        clickListRow(sectionList(view), 8);
        QCOMPARE(made, 1);
        QCOMPARE(view->currentPage()->objectName(), QStringLiteral("accountPage"));
        // The other section of its kind keeps its placeholder.
        clickListRow(sectionList(view), 2);
        // Section 2 has no factory either, so registering a page for "Sync" must not affect it.
        QVERIFY(qobject_cast<PlaceholderSettingsPage *>(view->currentPage()));
    }

    void pageWithUnsavedChangesIsAskedBeforeItIsLeft_data()
    {
        QTest::addColumn<bool>("mayLeave");
        QTest::newRow("changes settled: leaves") << true;
        QTest::newRow("user keeps editing: stays") << false;
    }
    void pageWithUnsavedChangesIsAskedBeforeItIsLeft()
    {
        QFETCH(bool, mayLeave);
        Questions questions;
        // A reference, so the checks below read the current count.
        const int &asked = questions.asked;
        registerSettingsPage(QStringLiteral("Sync"),
                             [&](QWidget *parent) { return new GuardedPage(mayLeave, questions, parent); });
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);
        QListWidget *list = sectionList(view);
        clickListRow(list, 8);
        // Coming to the page asks nothing; the question belongs to leaving it.
        QCOMPARE(asked, 0);

        // Another section: asked once, however often the user clicks meanwhile.
        clickListRow(list, 0);
        clickListRow(list, 1);
        QCOMPARE(asked, 1);
        // The list goes back to the guarded page while the answer is awaited, so its mark never
        // runs ahead of the page shown.
        QCOMPARE(list->currentRow(), 8);
        QTRY_COMPARE(questions.answered, 1);
        // If the page lets go, the first click decides: section 0 opens, and the click on 1 made
        // in the meantime is dropped.
        QTRY_COMPARE(view->selectedIndex(), mayLeave ? 0 : 8);
        QCOMPARE(asked, 1);
        QCOMPARE(list->currentRow(), view->selectedIndex());
        // After a successful leave the guarded page is chosen again, so that Escape meets it in
        // both rows.
        if (mayLeave)
            clickListRow(list, 8);

        // Escape: asked before closing.
        QTest::keyClick(view, Qt::Key_Escape);
        // Two in all: one for the section change and one for Escape.
        QTRY_COMPARE(asked, 2);
        QTRY_COMPARE(questions.answered, 2);
        // The view is gone after a yes and still there after a no.
        QTRY_COMPARE(root->findChild<SettingsView *>() == nullptr, mayLeave);
    }

    void pageWithUnsavedChangesIsAskedBeforeTheWindowCloses_data()
    {
        QTest::addColumn<bool>("mayLeave");
        QTest::newRow("changes settled: the window closes") << true;
        QTest::newRow("user keeps editing: the window stays") << false;
    }
    void pageWithUnsavedChangesIsAskedBeforeTheWindowCloses()
    {
        QFETCH(bool, mayLeave);
        Questions questions;
        registerSettingsPage(QStringLiteral("Sync"),
                             [&](QWidget *parent) { return new GuardedPage(mayLeave, questions, parent); });
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);
        clickListRow(sectionList(view), 8);
        // The result of close() is not checked, because the page answers only some 30 ms later and
        // that answer settles whether the window goes.
        root->close();
        QTRY_COMPARE(questions.asked, 1);
        // Past the page's answer: a window that stays has stayed after it.
        QTRY_COMPARE(questions.answered, 1);
        QTRY_COMPARE(root->isVisible(), !mayLeave);
    }

    void layoutSwitchesAt600PixelsKeepingTheSection_data()
    {
        // The dialog starts 700 px wide, so -100 lands on 600, the least width with a side list,
        // and -101 falls just below it.
        QTest::addColumn<int>("dx");
        QTest::addColumn<bool>("wide");
        QTest::newRow("600 px: side list") << -100 << true;
        QTest::newRow("599 px: title bar") << -101 << false;
    }
    void layoutSwitchesAt600PixelsKeepingTheSection()
    {
        QFETCH(int, dx);
        QFETCH(bool, wide);
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);
        clickListRow(sectionList(view), 4);
        // Kept to check that changing the layout moves the same page object instead of building a
        // new one, which would lose what the user had entered.
        QWidget *page = view->currentPage();

        dragGrip(view, {dx, 0});
        QCOMPARE(view->dialogSize().width(), 700 + dx);
        // The dialog size changes with the drag itself, while the card may take it on a little
        // later, hence the wait.
        QTRY_COMPARE(view->card()->width(), 700 + dx);
        QCOMPARE(view->isWideLayout(), wide);
        QCOMPARE(sectionList(view)->isVisible(), wide);
        SettingsSectionBar *bar = sectionBar(view);
        QCOMPARE(bar->isVisible(), !wide);
        QCOMPARE(view->currentPage(), page);
        QVERIFY(page->isVisible());
        if (wide)
            return;

        // Fourteen equal titles in a 60 px bar on top, the page below; the chosen one kept.
        QCOMPARE(bar->height(), SettingsSectionBar::kHeight);
        QCOMPARE(bar->mapTo(view->card(), QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(bar->width(), view->card()->width());
        QCOMPARE(bar->selectedIndex(), 4);
        QCOMPARE(page->mapTo(view->card(), QPoint(0, 0)),
                 QPoint(SettingsView::kPageSpace, SettingsSectionBar::kHeight + 1 + SettingsView::kPageSpace));
        // 599 px do not divide evenly by 14: at about 42.8 px each, some cells get 42 and others
        // 43.
        QVERIFY(std::abs(bar->cellRect(0).width() - bar->cellRect(13).width()) <= 1);

        // A title of the bar chooses its section, which the side list shows after widening.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->cellRect(11).center());
        QCOMPARE(view->selectedIndex(), 11);
        QCOMPARE(labelTexts(view->currentPage(), QStringLiteral("pageHeading")), QStringList{"Release Notes"});
        // One pixel wider is 600 again, enough to bring the side list back.
        dragGrip(view, {1, 0});
        QVERIFY(view->isWideLayout());
        QVERIFY(sectionList(view)->isVisible());
        QCOMPARE(sectionList(view)->currentRow(), 11);
    }

    void gripKeepsTheSizeWithinBounds_data()
    {
        // The movement is added to the starting size of 700 x 448, so (50, -20) gives 750 x 428.
        // The extreme rows stop at 400 x 300 and at the window's own 1000 x 640.
        QTest::addColumn<QPoint>("movement");
        QTest::addColumn<QSize>("size");
        QTest::newRow("within bounds") << QPoint(50, -20) << QSize(750, 428);
        QTest::newRow("far left and up: least size") << QPoint(-2000, -2000) << QSize(400, 300);
        QTest::newRow("far right and down: the window") << QPoint(2000, 2000) << QSize(1000, 640);
    }
    void gripKeepsTheSizeWithinBounds()
    {
        QFETCH(QPoint, movement);
        QFETCH(QSize, size);
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);
        auto *grip = view->findChild<SettingsResizeGrip *>();
        QCOMPARE(grip->size(), QSize(24, 24));
        // The grip's geometry is relative to the card, so the two corners can be compared
        // directly.
        QCOMPARE(grip->geometry().bottomRight(), view->card()->rect().bottomRight());

        dragGrip(view, movement);
        QCOMPARE(view->dialogSize(), size);
        QTRY_COMPARE(view->card()->size(), size);
        // The grip follows the corner and the dialog stays centred.
        QCOMPARE(grip->geometry().bottomRight(), view->card()->rect().bottomRight());
        // Because the dialog stays centred, 50 px of extra width move its right edge by only 25;
        // the other 25 go to the left.
        QCOMPARE(view->card()->geometry().center(), QRect(QPoint(0, 0), root->size()).center());

        // A smaller window takes the dialog in with it.
        root->resize(640, 480);
        // The view takes its new size from the window's resize, so wait for that before looking at
        // the dialog.
        QTRY_COMPARE(view->size(), root->size());
        QVERIFY(view->dialogSize().width() <= 640 && view->dialogSize().height() <= 480);
    }

    void followsTheThemeColours()
    {
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);
        QListWidget *list = sectionList(view);
        const QRect firstRow = list->visualItemRect(list->item(0));
        // A point of the dialog where nothing is drawn: low in the page area.
        const auto bare = [view] { return QPoint(view->card()->width() - 60, view->card()->height() - 60); };
        // Near the right end of the row, away from a short title's text, so that the mark's own
        // colour is read.
        const QPoint chosenRow(firstRow.right() - 4, firstRow.center().y());

        for (const ThemeModel &theme : {ThemeModel::dark(), ThemeModel::light()}) {
            fixture->store.themes->setCurrentTheme(theme);
            // Once the change has blended in.
            QTRY_VERIFY(!ThemeFade::of(root.get()));
            const QColor dialog = colourAt(view->card(), bare());
            QCOMPARE(dialog, theme.containerColor2);
            // The mark is worked out from the dialog colour beneath it, so the expected value uses
            // the colour just read.
            QVERIFY(near(colourAt(list->viewport(), chosenRow), AppTheme::rowMark(AppTheme::Mark::selected, dialog)));
            // Without this the check above would also pass if the mark had the same colour as the
            // dialog.
            QVERIFY(!near(AppTheme::rowMark(AppTheme::Mark::selected, dialog), dialog));
        }
        // 700 - 200 leaves 500 px, below the 600 px limit, so the title bar replaces the side
        // list.
        dragGrip(view, {-200, 0});
        SettingsSectionBar *bar = sectionBar(view);
        QVERIFY(bar->isVisible());
        const QRect chosen = bar->cellRect(0);
        for (const ThemeModel &theme : {ThemeModel::light(), ThemeModel::dark()}) {
            fixture->store.themes->setCurrentTheme(theme);
            // Once the change has blended in.
            QTRY_VERIFY(!ThemeFade::of(root.get()));
            const QColor dialog = colourAt(view->card(), bare());
            // Six pixels from the top is the cell's background above the title; the check after
            // this one reads the line in the primary colour at the cell's lower edge.
            QVERIFY(near(colourAt(bar, QPoint(chosen.center().x(), 6)),
                         AppTheme::rowMark(AppTheme::Mark::selected, dialog)));
            QCOMPARE(colourAt(bar, QPoint(chosen.center().x(), chosen.bottom() - 1)), theme.primary);
        }
    }

    void formatsTheAgeOfTheLastChange_data()
    {
        // Ages are cut down, not rounded: 3599 s are 59 minutes and 90 minutes are 1 hour.
        // "Yesterday" covers 24 h up to but not including 48 h, whatever the calendar says.
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59) << "Just now";
        // A time after the reference, as a wrong clock may produce, reads like a fresh change.
        QTest::newRow("in the future") << qint64(-3600) << "Just now";
        QTest::newRow("1 min") << qint64(60) << "1 minutes ago";
        QTest::newRow("59 min 59 s") << qint64(3599) << "59 minutes ago";
        QTest::newRow("90 min") << qint64(90 * 60) << "1 hour ago";
        QTest::newRow("2 h") << qint64(2 * 3600) << "2 hours ago";
        QTest::newRow("23 h 59 min") << qint64(24 * 3600 - 60) << "23 hours ago";
        QTest::newRow("24 h") << qint64(24 * 3600) << "Yesterday";
        QTest::newRow("47 h 59 min") << qint64(48 * 3600 - 60) << "Yesterday";
        QTest::newRow("49 h") << qint64(49 * 3600) << "2 days ago";
        // What an empty folder's last change reads as.
        QTest::newRow("the epoch") << QDateTime::fromMSecsSinceEpoch(0).secsTo(ageReference()) << "Never changed";
        // The special text belongs to the epoch alone. One second later the age is counted again:
        // 20541 full days and just under twelve hours up to the reference.
        QTest::newRow("a second after the epoch")
            << QDateTime::fromMSecsSinceEpoch(1000).secsTo(ageReference()) << "20541 days ago";
    }
    void formatsTheAgeOfTheLastChange()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, text);
        // Both moments are passed in, so the result does not depend on the clock. A negative
        // secondsAgo gives a time after the reference.
        QCOMPARE(WorkspacesSettings::formatLastModified(ageReference().addSecs(-secondsAgo), ageReference()), text);
    }

    void workspacesPageListsSizesAndAges()
    {
        // The page measures against the real clock, so the ages below keep clear of the next
        // limit: a file 90 minutes old reads "1 hour ago" for another half hour.
        const QDateTime now = QDateTime::currentDateTime();
        // alpha has two files at different depths: 1000 + 536 bytes make 1536, shown as 1.5 KB,
        // and the newer one, 90 minutes old, gives the age.
        writeFile(appFolder() + QStringLiteral("/alpha/notes/a.md"), 1000, now.addSecs(-3 * 3600));
        writeFile(appFolder() + QStringLiteral("/alpha/b.txt"), 536, now.addSecs(-90 * 60));
        // 1023 is the last size still given in bytes, and 1048576 in the next folder is exactly 1
        // MB.
        writeFile(appFolder() + QStringLiteral("/beta/c.txt"), 1023, now.addSecs(-30 * 3600));
        writeFile(appFolder() + QStringLiteral("/my notes and drafts/big.bin"), 1048576, now.addSecs(-49 * 3600));
        fixture->makeWorkspace(QStringLiteral("empty"));
        const QString imported = outsideDir->path() + QStringLiteral("/site");
        writeFile(imported + QStringLiteral("/index.md"), 10, now);
        // The same folder imported by its own path text is listed once.
        fixture->config().addWorkspacePath(QDir::toNativeSeparators(imported));
        // beta already lies in the application folder, so adding its path as an import must not
        // give it a second row.
        fixture->config().addWorkspacePath(QDir::toNativeSeparators(appFolder() + QStringLiteral("/beta")));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The picture goes into the workspace's own ".config" folder, where the avatar check
        // further down expects it to be found.
        PanelFixture::make(appFolder() + QStringLiteral("/photos/.config/"));
        QVERIFY(picture.save(appFolder() + QStringLiteral("/photos/.config/workspace_image.png")));
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);

        WorkspacesSettings *page = openWorkspacesPage(view);
        QVERIFY(page);
        // Counting runs off the UI thread: a spinner shows until it is done.
        QVERIFY(page->isLoading());
        QVERIFY(page->findChild<BusyIndicator *>()->isVisible());
        QVERIFY(!page->table()->isVisible());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!page->findChild<BusyIndicator *>()->isVisible());
        QTableWidget *table = page->table();
        QVERIFY(table->isVisible());
        // Every row shows; only the page scrolls up and down.
        QTRY_COMPARE(table->verticalScrollBar()->maximum(), 0);

        QStringList headers;
        for (int column = 0; column < table->columnCount(); ++column)
            headers << table->horizontalHeaderItem(column)->text();
        QCOMPARE(headers, (QStringList{"Workspace", "Location", "Size", "Last Modified", ""}));

        const QMap<QString, QStringList> rows = tableRows(table);
        const auto at = [&](const QString &name) { return QDir::toNativeSeparators(appFolder() + u'/' + name); };
        QCOMPARE(rows.value("alpha"), (QStringList{at("alpha"), "1.5 KB", "1 hour ago"}));
        // mid(1) leaves out the location, so size and age are compared.
        QCOMPARE(rows.value("beta").mid(1), (QStringList{"1023 B", "Yesterday"}));
        QCOMPARE(rows.value("my notes and drafts"), (QStringList{at("my notes and drafts"), "1.0 MB", "2 days ago"}));
        QCOMPARE(rows.value("empty").value(1), "0 B");
        // Nothing in it was ever changed: no age of some fifty years.
        QCOMPARE(rows.value("empty").value(2), "Never changed");
        QCOMPARE(rows.value("site"), (QStringList{QDir::toNativeSeparators(imported), "10 B", "Just now"}));
        // The application's own ".config" is listed, whatever "showConfigFiles" says.
        QVERIFY(rows.contains(".config"));
        // alpha, beta, "my notes and drafts", empty, photos, site and ".config"; the doubly known
        // beta counts once.
        QCOMPARE(table->rowCount(), 7);

        // Avatars: the workspace's picture, else its initials with their case kept.
        for (int row = 0; row < table->rowCount(); ++row) {
            auto *avatar = table->cellWidget(row, 0)->findChild<WorkspaceAvatar *>();
            const QString name = table->cellWidget(row, 0)->findChild<QLabel *>()->text();
            QCOMPARE(avatar->size(), QSize(32, 32));
            // The column is as wide as the name.
            auto *label = table->cellWidget(row, 0)->findChild<QLabel *>();
            // A label narrower than its size hint would cut the name off.
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(name));
            QCOMPARE(avatar->showsPicture(), name == u"photos");
            // The first two words give the initials, and their small letters stay small.
            if (name == u"my notes and drafts")
                QCOMPARE(avatar->initials(), QStringLiteral("mn"));
        }
    }

    void workspacesPageShowsAnUnreadableFolderAsUnknown()
    {
        // Root is not held back by permission bits, so the locked folder would be counted like any
        // other.
        if (geteuid() == 0)
            QSKIP("Every folder can be read by root");
        writeFile(appFolder() + QStringLiteral("/alpha/a.txt"), 5, QDateTime::currentDateTime());
        const QString locked = appFolder() + QStringLiteral("/alpha/locked");
        writeFile(locked + QStringLiteral("/b.txt"), 7, QDateTime::currentDateTime());
        // Takes away all permissions after the file inside has been written; from here on the
        // folder cannot be listed.
        QVERIFY(QFile::setPermissions(locked, {}));
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);
        WorkspacesSettings *page = openWorkspacesPage(view);
        // The outcome is stored rather than verified at once, because a failed check would leave
        // the function with the folder still locked, and the temporary folder could not be
        // removed.
        const bool loaded = QTest::qWaitFor([page] { return !page->isLoading(); });
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(loaded);
        // One unreadable subfolder makes both values unknown; the 5 bytes that can be read are not
        // shown as if they were the total.
        QCOMPARE(tableRows(page->table()).value("alpha").mid(1), (QStringList{"Unknown", "Unknown"}));
    }

    void showConfigFilesStoresTheSettingAndRebuildsTheRail_data()
    {
        QTest::addColumn<bool>("storedBefore");
        QTest::newRow("off, switched on") << false;
        QTest::newRow("on, switched off") << true;
    }
    void showConfigFilesStoresTheSettingAndRebuildsTheRail()
    {
        QFETCH(bool, storedBefore);
        fixture->makeWorkspace(QStringLiteral("alpha"));
        // Stored before the window is built, so the rail reads it from the start.
        fixture->config().setShowConfigFiles(storedBefore);
        showRoot();
        QCOMPARE(railNames().contains(".config"), storedBefore);
        SettingsView *view = openSettings();
        QVERIFY(view);
        WorkspacesSettings *page = openWorkspacesPage(view);
        auto *box = page->findChild<QCheckBox *>(QStringLiteral("showConfigFilesCheckBox"));
        QCOMPARE(box->isChecked(), storedBefore);
        // The row count is final only when loading is over; taken earlier, the comparison at the
        // end would mean nothing.
        QTRY_VERIFY(!page->isLoading());
        const int rows = page->table()->rowCount();

        // The spy is attached after the rail was first built, so it counts only what the click
        // causes. One rebuild is expected, done by the time the click returns.
        QSignalSpy rebuilt(rail(), &SideRailButtonList::rebuilt);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(box->isChecked(), !storedBefore);
        QCOMPARE(fixture->config().getShowConfigFiles(), !storedBefore);
        QCOMPARE(rebuilt.size(), 1);
        QCOMPARE(railNames().contains(".config"), !storedBefore);
        QVERIFY(railNames().contains("alpha"));
        // The table is not reloaded and keeps listing ".config".
        QCOMPARE(page->table()->rowCount(), rows);
        QVERIFY(tableRows(page->table()).contains(".config"));
    }

    void showConfigFilesKeepsAnUnreadableConfiguration()
    {
        showRoot();
        SettingsView *view = openSettings();
        QVERIFY(view);
        WorkspacesSettings *page = openWorkspacesPage(view);
        QFile file(fixture->config().configFile());
        // The configuration is spoiled after the page has opened, so the failure comes with the
        // click and not while the page is built.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{not json");
        file.close();

        QSignalSpy messages(&fixture->files(), &FileManager::snackBarRequested);
        auto *box = page->findChild<QCheckBox *>(QStringLiteral("showConfigFilesCheckBox"));
        QTest::mouseClick(box, Qt::LeftButton);
        // The setting could not be stored, so the box goes back to its old state and one message
        // is shown.
        QVERIFY(!box->isChecked());
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().at(1).toBool());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The broken text is still there byte for byte; writing a fresh configuration over it
        // would lose what a user could still repair by hand.
        QCOMPARE(file.readAll(), QByteArray("{not json"));
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_SettingsView.moc"
