/*
 * Exercises the workspace rail end to end: a test prepares folders and settings in a temporary
 * store, builds the real root window over them, acts through clicks, menus, dialogs and file
 * pickers, and then checks widgets, disk and stored configuration against each other. The order
 * matters: init() makes the fixture, the test arranges its data, and showRoot() then builds the
 * window and refreshes the rail from disk. Much of what a click starts ends on a later turn of the
 * event loop, so results are awaited with the QTRY macros, while an effect that must stay away
 * gets a short fixed wait before it is checked. Widgets are looked up from the root again and
 * again, because a rebuild of the rail can replace its buttons.
 */
#include "FileBytes.h"
#include "FileDialogs.h"
#include "PanelFixture.h"
#include "ui/editors/MarkdownEditor.h"
#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/SideRail.h"
#include "ui/panels/SideRailDialogs.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/Nimbrel.h"
#include "ui/shell/SessionKeeper.h"
#include "ui/widgets/SnackBarHost.h"
#include "ui/widgets/BoolDialog.h"
#include "ui/widgets/InputDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

// QTest keeps the cells of a data table by their meta type; this declares the enum so that the
// "choice" column below can hold it and QFETCH can read it back.
Q_DECLARE_METATYPE(MarkdownEditor::CloseChoice)

// The side rail inside the real root window, over a temporary Documents folder, driven with the
// pointer and the keyboard, its pickers too.
class TestSideRail : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // Built from services the fixture owns, so it must be gone before the fixture is. cleanup()
    // resets the two in that order, and the declaration order gives the same result on
    // destruction.
    std::unique_ptr<Nimbrel> root;
    // Folders outside the Documents folder: imported workspaces and picked pictures.
    std::unique_ptr<QTemporaryDir> outsideDir;
    // Workspace names passed to the comparison callback that showRoot() installs, in call order.
    // An empty list means that no sync was started, and a name that appears twice means that two
    // were.
    QStringList compared;

    // The finders below need a window, so they may be used after showRoot() and not before it.
    // findChild() searches the whole widget tree and gives a null pointer when nothing matches.
    SideRailButtonList *list() const { return root->findChild<SideRailButtonList *>(); }
    WorkspacePanel *workspacePanel() const { return root->findChild<WorkspacePanel *>(); }
    BoardPanel *boardPanel() const { return root->findChild<BoardPanel *>(); }
    ContentPanel *contentPanel() const { return root->findChild<ContentPanel *>(); }
    QString appFolder() const { return fixture->store.appFolder(); }

    // Names in rail order. Tests compare the whole list, so a wrong order or a doubled button
    // fails just as a missing one does.
    QStringList buttonNames() const
    {
        QStringList names;
        for (WorkspaceButton *button : list()->buttons())
            names << button->name();
        return names;
    }

    // Gives the first button with that name, or a null pointer. Look a button up again after an
    // operation that rebuilds the rail instead of keeping the old pointer.
    WorkspaceButton *button(const QString &name) const
    {
        for (WorkspaceButton *b : list()->buttons()) {
            if (b->name() == name)
                return b;
        }
        return nullptr;
    }

    // Application-folder workspaces in the order the file manager lists them, without ".config".
    QStringList listedWorkspaces() const
    {
        QStringList names;
        for (const QString &name : fixture->files().workspaceNames()) {
            if (name != u".config")
                names << name;
        }
        return names;
    }

    // The labels of the rows the tree shows, expanded levels included, in order.
    static QStringList treeRows(FileTreeView *tree, const QModelIndex &parent = {})
    {
        QStringList labels;
        QAbstractItemModel *model = tree->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            labels << index.data().toString();
            // Depth first: the children of an expanded row are appended straight after its own
            // label, before its next sibling. A collapsed row adds just its own label, so a
            // folder's hidden contents stay out of the result.
            if (tree->isExpanded(index))
                labels += treeRows(tree, index);
        }
        return labels;
    }

    // Aims at the circle, not at the middle of the widget: the active marker is painted to the
    // left of the circle inside the same widget, so the two centres need not agree.
    static void click(WorkspaceButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->circleRect().center()); }

    // A right click: QTest hands mouse events straight to the widget, so the context-menu
    // event the window would make of it is sent here.
    static bool openMenu(WorkspaceButton *b)
    {
        const QPoint at = b->circleRect().center();
        // The press comes before the context-menu event and the release after it, as on desktops
        // that open the menu on the press. The release therefore arrives with the menu already
        // asked for and must not upset it.
        QTest::mousePress(b, Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, b->mapToGlobal(at));
        QApplication::sendEvent(b, &event);
        QTest::mouseRelease(b, Qt::RightButton, {}, at);
        // Processes events until the menu is up. False after the wait runs out, which callers turn
        // into a test failure.
        return QTest::qWaitFor([] { return shownContextMenu() != nullptr; });
    }

    // Runs its three steps in order and stops at the first that fails, so a missing button is
    // never dereferenced and no entry is looked for in a menu that did not open.
    bool chooseFromMenu(const QString &name, const QString &entry)
    {
        WorkspaceButton *b = button(name);
        return b && openMenu(b) && chooseMenuEntry(entry);
    }

    // Waits for a dialog that a click or a menu entry opens a little later. The template type
    // selects the dialog, so two different ones opened in a row, such as the add choice and the
    // name form, are told apart.
    template <typename Dialog> Dialog *openDialog() const
    {
        Dialog *dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            // Searched again on each poll, because the dialog may not exist yet when the wait
            // begins. Capturing by reference keeps the last one found for the check after the
            // wait.
            dialog = root->findChild<Dialog *>();
            return dialog && dialog->isOpen() && dialog->isVisible();
        });
        // The outcome of the wait is dropped and the state is read anew: a dialog that is missing
        // or closed gives a null pointer, while one that is open but not yet visible is still
        // handed back.
        return dialog && dialog->isOpen() ? dialog : nullptr;
    }

    // Both the object name and the type must match, otherwise the result is null. The default type
    // suits the dialogs' push buttons; labels, fields and tiles have to name theirs.
    template <typename T = QPushButton> static T *child(QWidget *parent, const char *name)
    {
        return parent->findChild<T *>(QLatin1String(name));
    }

    // Rebuilds the rail after the test changed the disk, as the refresh after the first frame does.
    void refresh()
    {
        // Runs a nested event loop until the coroutine has finished, so the caller goes on with
        // the folder already read.
        QCoro::waitFor(fixture->files().openAppFolder());
        // The new buttons show on the next turn of the loop, as the next frame would have them.
        QTRY_VERIFY([this] {
            // Held in a local so that both iterators come from the same container.
            const auto buttons = list()->buttons();
            // True for an empty list as well, so a rail without workspaces passes at once instead
            // of waiting for buttons that will not come.
            return std::all_of(buttons.cbegin(), buttons.cend(), [](WorkspaceButton *b) { return b->isVisible(); });
        }());
    }

    // Gives the full path of a one-colour picture in the outside folder, or an empty string when
    // saving fails. QImage picks the format from the suffix, so "blue.jpg" holds real JPEG data
    // and "red.png" real PNG data.
    QString writePicture(const QString &fileName, const QColor &colour) const
    {
        // Twice as wide as it is high, so a round button has to crop or scale it and cannot simply
        // draw it as it is.
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = outsideDir->path() + u'/' + fileName;
        return image.save(path) ? path : QString();
    }

    // Renders the widget into an image of its own, so the result does not depend on what covers
    // the window on screen. The point is a pixel of that image, which equals a widget coordinate
    // at a device pixel ratio of 1.
    static QColor colourAt(QWidget *widget, const QPoint &at) { return widget->grab().toImage().pixelColor(at); }

    // Compares channel by channel with the limit included, and leaves alpha out. With tolerance
    // 30, (230, 10, 0) is near (255, 0, 0), as the differences are 25, 10 and 0; tolerance 0 asks
    // for equal channels.
    static bool near(const QColor &a, const QColor &b, int tolerance = 4)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }

    // Builds the window once the test has laid out its folders.
    void showRoot(QSize size = {1000, 640})
    {
        // Folders and settings that the rail should show from the start have to be in place before
        // this call.
        root = std::make_unique<Nimbrel>(fixture->files(), fixture->config(), fixture->sync(), fixture->workspaces(),
                                         *fixture->appTheme);
        root->resize(size);
        root->show();
        // A failed QVERIFY returns from the function it stands in. Here that is showRoot(): the
        // failure is recorded against the running test, and control goes back to the caller.
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        // Installed before the test can click anything, so the start of a comparison is recorded
        // by name in "compared".
        list()->setWorkspaceComparison([this](const QString &name) { compared << name; });
        refresh();
    }

    // Enter as the user presses it: into the focused widget of the active window, which a
    // question about deleting starts on its "Cancel". (The offscreen platform leaves the window
    // inactive once a menu has closed; a desktop gives it back.)
    void pressEnterInto(ModalDialog *dialog)
    {
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // window has to be active before the focus can be checked.
        root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        // Also a check in its own right: the dialog must place the first focus on "Cancel", so
        // that a hasty Enter keeps the files.
        QTRY_COMPARE(QApplication::focusWidget(), child(dialog, "cancelButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }

    // Covers the two spellings used by the table of buttonFaceShowsPictureOrInitials() and is
    // case-sensitive. A row with another picture suffix needs it added here, or the file is made
    // as an ordinary one.
    static bool isPictureName(const QString &name) { return name.endsWith(u".png") || name.endsWith(u".JPG"); }

private slots:
    // QTest calls this before each test function and again before each row of its data table, so
    // no row sees the folders or settings of the one before.
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        outsideDir = std::make_unique<QTemporaryDir>();
        compared.clear();
    }

    // Runs after a failed test too, which may have stopped with a menu or a dialog still open.
    void cleanup()
    {
        // A context menu is a popup that takes the input, so one left behind by a failed check is
        // closed while its window still exists.
        if (QMenu *menu = shownContextMenu())
            menu->close();
        // The window goes first because it works on the fixture's services; the folders go last,
        // when nothing is using them.
        root.reset();
        fixture.reset();
        outsideDir.reset();
    }

    void listsWorkspacesThenImportedOnes_data()
    {
        QTest::addColumn<bool>("showConfigFiles");
        QTest::newRow("config folder hidden") << false;
        QTest::newRow("config folder shown") << true;
    }
    void listsWorkspacesThenImportedOnes()
    {
        QFETCH(bool, showConfigFiles);
        fixture->makeWorkspace(QStringLiteral("alpha"));
        fixture->makeWorkspace(QStringLiteral("beta"));
        // A plain file beside the workspace folders, which must not get a button; the check for
        // "loose.txt" further down looks for it.
        PanelFixture::make(appFolder() + QStringLiteral("/loose.txt"));
        const QString imported = outsideDir->path() + QStringLiteral("/projects/site");
        QDir().mkpath(imported);
        // Stored with native separators and one more at the end. The button must still be named
        // "site", though nothing follows the last separator, and its folder must compare equal to
        // the plain path.
        fixture->config().addWorkspacePath(QDir::toNativeSeparators(imported) + QDir::separator());
        fixture->config().setShowConfigFiles(showConfigFiles);
        showRoot();

        // The order of the local workspaces is taken from the file manager and not written out, so
        // the test holds whatever order the folder is listed in. What it fixes is that the
        // imported one follows them.
        QStringList expected;
        for (const QString &name : fixture->files().workspaceNames()) {
            if (name != u".config" || showConfigFiles)
                expected << name;
        }
        expected << QStringLiteral("site");
        QCOMPARE(buttonNames(), expected);
        QVERIFY(!buttonNames().contains(QStringLiteral("loose.txt")));
        QCOMPARE(button(QStringLiteral("site"))->folder(), imported);
        // A button's index must equal its place in the list, since activeIndex() is compared with
        // it and is used elsewhere to pick from entries().
        for (int i = 0; i < list()->buttons().size(); ++i)
            QCOMPARE(list()->buttons().at(i)->index(), i);

        // Round buttons 8 px apart in the 60 px rail, with the add button under the last one.
        auto *rail = root->findChild<SideRail *>();
        // 68 is the 60 px column plus 8 px to the left of it; the same 8 returns in the add
        // button's centre further down.
        QCOMPARE(rail->width(), 68);
        // The list lays its buttons out on its next turn after a rebuild.
        const auto gaps = [this, rail] {
            // Each button becomes "left:step", where step is the distance from the top of the
            // circle before it. Three buttons should give "14:0", "14:56" and "14:56". As one list
            // of strings the whole layout can be polled at once, and a failure prints the numbers.
            QStringList found;
            QPoint previous;
            for (int i = 0; i < list()->buttons().size(); ++i) {
                WorkspaceButton *b = list()->buttons().at(i);
                const QPoint topLeft = b->mapTo(rail, b->circleRect().topLeft());
                found << QStringLiteral("%1:%2").arg(topLeft.x()).arg(i > 0 ? topLeft.y() - previous.y() : 0);
                previous = topLeft;
            }
            return found;
        };
        QStringList expectedGaps;
        // A step is one 48 px circle plus the 8 px gap, 56 in all; the first button has nothing
        // above it and counts as 0.
        for (int i = 0; i < list()->buttons().size(); ++i)
            expectedGaps << QStringLiteral("14:%1").arg(i > 0 ? 48 + 8 : 0);
        QTRY_COMPARE(gaps(), expectedGaps);
        WorkspaceButton *last = list()->buttons().last();
        const QPoint previous = last->mapTo(rail, last->circleRect().topLeft());
        AddWorkspaceButton *add = list()->addButton();
        QCOMPARE(add->mapTo(rail, QPoint(0, 0)).y(), previous.y() + 48 + 8);
        // The add button is centred at 8 + 30 = 38. The circles above share that axis, since they
        // start at 14 and are 48 wide: 14 + 24 = 38.
        QCOMPARE(add->mapTo(rail, QPoint(add->width() / 2, 0)).x(), 8 + 30);
        // The settings button stands at the foot, 8 px above the window's panel row bottom.
        auto *settings = child<QAbstractButton>(rail, "settingsButton");
        // Maps the point just below the button's last row, so the difference to the rail's height
        // is exactly the free space under it.
        QCOMPARE(settings->mapTo(rail, QPoint(0, settings->height())).y(), rail->height() - 8);
    }

    void buttonFaceShowsPictureOrInitials_data()
    {
        QTest::addColumn<QString>("workspace");
        QTest::addColumn<QStringList>("configFiles");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("initials");
        // Three words are expected to give two letters: "my notes 2024" becomes "MN", upper-cased
        // and with nothing from the third word.
        QTest::newRow("no config folder") << "my notes 2024" << QStringList{} << false << "MN";
        QTest::newRow("config without picture") << "project" << QStringList{"notes.txt", ".workspace"} << false << "P";
        QTest::newRow("picture") << "photos" << QStringList{"workspace_image.png"} << true << "P";
        QTest::newRow("upper-case extension") << "art" << QStringList{"Cover.JPG"} << true << "A";
        // The part after "=" is a mark for the test and not file content: it sends the entry down
        // the branch that makes an ordinary file under a picture's name.
        QTest::newRow("unreadable picture") << "broken" << QStringList{"workspace_image.png=garbage"} << false << "B";
    }
    void buttonFaceShowsPictureOrInitials()
    {
        QFETCH(QString, workspace);
        QFETCH(QStringList, configFiles);
        QFETCH(bool, picture);
        QFETCH(QString, initials);
        const QString folder = fixture->makeWorkspace(workspace);
        for (const QString &entry : configFiles) {
            const QStringList parts = entry.split(u'=');
            const QString target = folder + QStringLiteral("/.config/") + parts.at(0);
            // "workspace_image.png" splits into one part and gets a real image.
            // "workspace_image.png=garbage" splits into two, so it falls to the other branch, as
            // "notes.txt" does for want of a picture suffix.
            if (parts.size() == 1 && isPictureName(parts.at(0))) {
                QDir().mkpath(folder + QStringLiteral("/.config"));
                QImage image(80, 40, QImage::Format_RGB32);
                image.fill(Qt::red);
                // The named format overrides the suffix, so "Cover.JPG" holds PNG data. The red
                // stays exact, and the row covers a picture whose suffix and content disagree.
                QVERIFY(image.save(target, "PNG"));
            } else {
                PanelFixture::make(target);
            }
        }
        showRoot();
        WorkspaceButton *b = button(workspace);
        QVERIFY(b);
        QCOMPARE(b->showsPicture(), picture);
        QCOMPARE(b->initialsText(), initials);

        // The picture covers the circle and is clipped to it; the initials stand on the fill.
        const QRect circle = b->circleRect();
        const QColor centre = colourAt(b, circle.center());
        // Inside the widget's square but outside the circle: with a radius of 24 this point is 22
        // px off the centre both ways, about 31 px away. Red here would mean that the picture was
        // not clipped.
        const QColor corner = colourAt(b, circle.topLeft() + QPoint(2, 2));
        // Comparing with the expected flag checks both directions: red must be there with a
        // picture and must be absent without one.
        QCOMPARE(near(centre, Qt::red, 30), picture);
        QVERIFY(!near(corner, Qt::red, 60));
        // Just inside the left edge at mid-height, away from the initials, so without a picture
        // this pixel shows the plain fill and can be compared with the theme colour.
        const QColor rim = colourAt(b, QPoint(circle.left() + 3, circle.center().y()));
        QCOMPARE(near(rim, Qt::red, 30), picture);
        if (!picture)
            QVERIFY(near(rim, customColors().buttonBackgroundColor, 12));
    }

    void clickOpensWorkspaceAndMarksIt()
    {
        const QString folder =
            fixture->makeWorkspace(QStringLiteral("garden"), {QStringLiteral("bravo.md"), QStringLiteral("Charlie.txt"),
                                                              QStringLiteral("alpha/"), QStringLiteral("Zeta/")});
        const QString other = fixture->makeWorkspace(QStringLiteral("other"), {QStringLiteral("sub/x.txt")});
        // Set for "garden" alone. The second click, on "other", then shows that a workspace
        // outside this list starts no comparison.
        fixture->config().setSyncedWorkspaces({QStringLiteral("garden")});
        showRoot();

        // Something from before is on the board and in the content panel.
        workspacePanel()->loadWorkSpaceFolders(other);
        boardPanel()->toggle();
        boardPanel()->loadBoardFolders(other + QStringLiteral("/sub"));
        contentPanel()->loadContent(other + QStringLiteral("/sub/x.txt"));

        WorkspaceButton *garden = button(QStringLiteral("garden"));
        click(garden);
        QCOMPARE(workspacePanel()->currentWorkspace(), folder);
        QVERIFY(boardPanel()->boardFolder().isEmpty());
        QVERIFY(!boardPanel()->isVisible());
        QVERIFY(contentPanel()->currentFile().isEmpty());
        // The marked place is an optional index; comparing with a filled optional fails both for a
        // wrong place and for no mark at all.
        QCOMPARE(list()->activeIndex(), std::optional<int>(garden->index()));
        QVERIFY(garden->isActive());
        QCOMPARE(compared, QStringList{QStringLiteral("garden")});

        // The tree shows folders first, then files, by UTF-16 code units.
        FileTreeView *tree = workspacePanel()->body()->tree();
        QVERIFY(tree);
        const auto rows = [tree] {
            QStringList labels;
            QAbstractItemModel *model = tree->model();
            // A tree without a model gives an empty list, and QTRY_COMPARE simply asks again until
            // the rows have arrived.
            for (int row = 0; model && row < model->rowCount(); ++row)
                labels << model->index(row, 0).data().toString();
            return labels;
        };
        // By code unit "Z" (0x5A) comes before "a" (0x61), so Zeta precedes alpha among the
        // folders and Charlie precedes bravo among the files. The labels leave out the ".txt" and
        // ".md" suffixes.
        QTRY_COMPARE(rows(), (QStringList{"Zeta", "alpha", "Charlie", "bravo"}));

        // Only workspaces in the synced list start a comparison; the marker moves along.
        WorkspaceButton *otherButton = button(QStringLiteral("other"));
        click(otherButton);
        // Still the one entry from the first click, as "other" is not in the synced list.
        QCOMPARE(compared.size(), 1);
        QCOMPARE(workspacePanel()->currentWorkspace(), other);
        QVERIFY(otherButton->isActive());
        QVERIFY(!garden->isActive());
    }

    void activeMarkerStandsLeftOfTheButton()
    {
        fixture->makeWorkspace(QStringLiteral("one"));
        showRoot();
        WorkspaceButton *b = button(QStringLiteral("one"));
        // The marker reaches from 16 px to 4 px left of the circle. This point, 2 px left, lies in
        // the clear strip; the next, 10 px left, is in the marker's middle; the third has the same
        // x but is 3 px down, above the marker's start at 6.
        const QPoint gap(b->circleRect().left() - 2, b->circleRect().center().y());
        const QPoint inMarker(b->circleRect().left() - 10, b->circleRect().center().y());
        const QPoint aboveMarker(b->circleRect().left() - 10, b->circleRect().top() + 3);
        // Sampled before the click, because the marker is translucent and its expected colour is
        // worked out from what lies under it.
        const QColor background = colourAt(b, inMarker);
        const QColor gapBefore = colourAt(b, gap);
        // Makes sure the ground is even where the marker will stand, so that a later difference
        // between the two points can come from the marker alone.
        QVERIFY(near(colourAt(b, aboveMarker), background, 0));

        click(b);
        // On-surface at alpha 200 over what lies beneath; 4 px clear of the button; from 6 px down.
        const QColor text = b->palette().color(QPalette::WindowText);
        // Source-over blending in whole numbers; the two weights add up to 255. White over black
        // gives 255 * 200 / 255 = 200, and two equal values give that value back. The tolerance of
        // 3 below absorbs rounding.
        const auto blend = [](int over, int under) { return (over * 200 + under * 55) / 255; };
        const QColor expected(blend(text.red(), background.red()), blend(text.green(), background.green()),
                              blend(text.blue(), background.blue()));
        QVERIFY(near(colourAt(b, inMarker), expected, 3));
        QVERIFY(near(colourAt(b, gap), gapBefore, 0));
        QVERIFY(near(colourAt(b, aboveMarker), background, 0));
        // The height follows from the 48 px circle: 6 px are left free at the top and at the
        // bottom, so 36 remain. The width of 12 ends 4 px short of the circle.
        QCOMPARE(WorkspaceButton::markerRect(b->circleRect()),
                 QRectF(b->circleRect().left() - 16, b->circleRect().top() + 6, 12, 36));
    }

    void workspaceMenuListsItsEntries()
    {
        fixture->makeWorkspace(QStringLiteral("one"));
        showRoot();
        QVERIFY(openMenu(button(QStringLiteral("one"))));
        QCOMPARE(menuLabels(shownContextMenu()),
                 (QStringList{"Delete", "Rename", "", "Add Image", "Remove Image", "Sync"}));
        // Not kept in step with the server: "Sync" is greyed out and does nothing.
        QVERIFY(!shownContextMenu()->actions().constLast()->isEnabled());
        // Choosing the greyed entry is expected to report success here; what must be missing is
        // its effect, which is checked after the wait.
        QVERIFY(chooseMenuEntry(QStringLiteral("Sync")));
        // Time for a sync that must not start.
        QTest::qWait(50);
        QVERIFY(compared.isEmpty());
        QCOMPARE(buttonNames(), QStringList{QStringLiteral("one")});
    }

    void syncEntrySyncsASyncedWorkspace()
    {
        fixture->makeWorkspace(QStringLiteral("one"));
        fixture->config().setSyncedWorkspaces({QStringLiteral("one")});
        showRoot();
        QVERIFY(openMenu(button(QStringLiteral("one"))));
        // The counterpart of the test before: with the name in the synced list the same entry is
        // enabled, and choosing it reaches the comparison callback.
        QVERIFY(shownContextMenu()->actions().constLast()->isEnabled());
        QVERIFY(chooseMenuEntry(QStringLiteral("Sync")));
        QTRY_COMPARE(compared, QStringList{QStringLiteral("one")});
    }

    void longPressOpensMenuWithoutOpeningWorkspace()
    {
        fixture->makeWorkspace(QStringLiteral("one"));
        showRoot();
        WorkspaceButton *b = button(QStringLiteral("one"));
        // Pressed and deliberately not released: the menu has to come from holding the button
        // down, while the wait below lets the time pass.
        QTest::mousePress(b, Qt::LeftButton, {}, b->circleRect().center());
        QTRY_VERIFY(shownContextMenu());
        // The release follows once the menu is open and must not count as a click, which would
        // open the workspace and set the marker.
        QTest::mouseRelease(b, Qt::LeftButton, {}, b->circleRect().center());
        QVERIFY(workspacePanel()->currentWorkspace().isEmpty());
        QVERIFY(!list()->activeIndex());
    }

    void deleteWorkspace_data()
    {
        // "folderKept" and "listed" are separate columns because an imported workspace can leave
        // the list while its folder stays. The "removed from the list only" row is the one in
        // which they differ.
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("folderKept");
        QTest::addColumn<bool>("listed");
        QTest::newRow("local, cancelled") << false << "cancel" << true << true;
        QTest::newRow("local, Enter keeps it") << false << "enter" << true << true;
        QTest::newRow("local, confirmed") << false << "yes" << false << false;
        QTest::newRow("imported, cancelled") << true << "cancel" << true << true;
        QTest::newRow("imported, Enter keeps it") << true << "enter" << true << true;
        QTest::newRow("imported, removed from the list only") << true << "delete" << true << false;
        QTest::newRow("imported, removed with its folder") << true << "delete with folder" << false << false;
    }
    void deleteWorkspace()
    {
        QFETCH(bool, imported);
        QFETCH(QString, answer);
        QFETCH(bool, folderKept);
        QFETCH(bool, listed);
        // A second workspace that must survive in each row, so that deleting too much is noticed.
        fixture->makeWorkspace(QStringLiteral("keep"));
        QString folder;
        if (imported) {
            folder = outsideDir->path() + QStringLiteral("/victim");
            PanelFixture::make(folder + QStringLiteral("/inner/file.txt"));
            // An imported workspace is known to the rail only through this stored path; nothing is
            // put into the application folder for it.
            fixture->config().addWorkspacePath(QDir::toNativeSeparators(folder));
        } else {
            folder = fixture->makeWorkspace(QStringLiteral("victim"), {QStringLiteral("inner/file.txt")});
        }
        showRoot();
        QVERIFY(chooseFromMenu(QStringLiteral("victim"), QStringLiteral("Delete")));

        // The two kinds of workspace ask with different dialogs: an imported one offers the
        // folder's deletion as an extra choice, a local one has no list entry to remove apart from
        // its folder.
        if (imported) {
            auto *dialog = openDialog<DeleteWorkspaceDialog>();
            QVERIFY(dialog);
            QCOMPARE(child<QLabel>(dialog, "titleLabel")->text(), QStringLiteral("Delete Workspace"));
            QCOMPARE(child<QLabel>(dialog, "messageLabel")->text(),
                     QStringLiteral("Do you want to remove this workspace from the list?"));
            auto *check = child<QCheckBox>(dialog, "deleteFolderCheckBox");
            QCOMPARE(check->text(), QStringLiteral("Also delete the folder and its contents"));
            QVERIFY(!check->isChecked());
            // The note about the trash must be hidden at first and appear with the tick, so the
            // user reads it exactly when the folder is at stake.
            QVERIFY(!child<QLabel>(dialog, "deleteFolderNote")->isVisible());
            if (answer == u"delete with folder") {
                // Clicks near the left edge, on the box itself. The widget's centre could fall
                // beyond the text, where a check box does not react to a click.
                QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
                QCOMPARE(child<QLabel>(dialog, "deleteFolderNote")->text(),
                         QStringLiteral("The folder and everything in it are moved to the trash."));
                QVERIFY(child<QLabel>(dialog, "deleteFolderNote")->isVisible());
            }
            // Enter goes through the focus, the other answers through a button. "delete" and
            // "delete with folder" press the same one, since the tick was set above.
            if (answer == u"enter")
                pressEnterInto(dialog);
            else
                QTest::mouseClick(child(dialog, answer == u"cancel" ? "cancelButton" : "deleteButton"), Qt::LeftButton);
        } else {
            auto *dialog = openDialog<BoolDialog>();
            QVERIFY(dialog);
            QCOMPARE(child<QLabel>(dialog, "titleLabel")->text(), QStringLiteral("Are you sure buddy?"));
            QCOMPARE(child<QLabel>(dialog, "messageLabel")->text(),
                     QStringLiteral("The workspace folder and everything in it will be moved to the trash."));
            if (answer == u"enter")
                pressEnterInto(dialog);
            else
                QTest::mouseClick(child(dialog, answer == u"cancel" ? "cancelButton" : "yesButton"), Qt::LeftButton);
        }
        // Enter answers through the focused button: the question goes once the answer is taken.
        if (answer == u"enter")
            QTRY_VERIFY(!root->findChild<ModalDialog *>() || !root->findChild<ModalDialog *>()->isOpen());

        // In the rows where the workspace stays, this holds at once; in the others it waits for
        // the rail to be rebuilt without it.
        QTRY_COMPARE(buttonNames().contains(QStringLiteral("victim")), listed);
        QCOMPARE(QFileInfo::exists(folder), folderKept);
        // Deleting means moving: the file has to turn up in the fixture's trash under its path
        // inside the workspace exactly when the folder has left its place.
        QCOMPARE(QFileInfo::exists(fixture->trash.trashed(QStringLiteral("victim/inner/file.txt"))), !folderKept);
        // The stored list may hold something only while an imported workspace is still listed. For
        // "imported, cancelled" the right side is !(true && true), so the list must not be empty;
        // in a local row it must be.
        QCOMPARE(fixture->config().getImportedWorkspacePaths().isEmpty(), !(imported && listed));
        QVERIFY(buttonNames().contains(QStringLiteral("keep")));
    }

    // An imported folder that is, or holds, the Documents or the application folder is never
    // deleted with its files: the user hears why, and the workspace stays listed. Removing it
    // from the list alone is harmless.
    void deletingAFolderHoldingTheUsersFilesIsRefused_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<QString>("reason"); // empty: removed from the list
        QTest::newRow("Documents") << "documents" << true << "it is the Documents folder";
        QTest::newRow("the application folder") << "app" << true << "it is the application folder";
        QTest::newRow("Documents, from the list only") << "documents" << false << "";
    }
    void deletingAFolderHoldingTheUsersFilesIsRefused()
    {
        QFETCH(QString, which);
        QFETCH(bool, withFolder);
        QFETCH(QString, reason);
        const QString folder = which == u"documents" ? fixture->store.documents.path() : appFolder();
        // Kept in the exact form that is stored, because both the message and the configuration
        // are compared with it afterwards.
        const QString stored = QDir::toNativeSeparators(folder);
        fixture->config().addWorkspacePath(stored);
        showRoot();
        const QString name = QFileInfo(folder).fileName();
        // Created after the window is up, so messages from starting are not counted, and before
        // the action, so none of its own is missed.
        QSignalSpy messages(&fixture->files(), &FileManager::snackBarRequested);
        QVERIFY(chooseFromMenu(name, QStringLiteral("Delete")));
        auto *dialog = openDialog<DeleteWorkspaceDialog>();
        QVERIFY(dialog);
        auto *check = child<QCheckBox>(dialog, "deleteFolderCheckBox");
        if (withFolder)
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        QTest::mouseClick(child(dialog, "deleteButton"), Qt::LeftButton);

        // An empty reason marks the row that must succeed: the entry leaves the list and no
        // message is shown.
        if (reason.isEmpty()) {
            QTRY_VERIFY(!buttonNames().contains(name));
            QCOMPARE(messages.size(), 0);
        } else {
            QTRY_COMPARE(messages.size(), 1);
            QCOMPARE(messages.at(0).at(0).toString(),
                     QStringLiteral("Error deleting workspace: Cannot delete %1: %2").arg(stored, reason));
            QCOMPARE(messages.at(0).at(1).toBool(), true);
            QVERIFY(buttonNames().contains(name));
            // A refusal must leave the stored path untouched as well; otherwise the workspace
            // would be gone at the next reading of the settings.
            QCOMPARE(fixture->config().getImportedWorkspacePaths(), QStringList{stored});
        }
        // Checked in all rows: the settings file lies inside both folders tried here, so its
        // survival shows that nothing was removed with them.
        QVERIFY(QFileInfo(appFolder() + QStringLiteral("/.config/config.json")).isFile());
    }

    // The application's own settings folder, listed when "showConfigFiles" is on, offers no
    // Delete and no Rename.
    void settingsFolderIsNeverOfferedForDeletion()
    {
        fixture->config().setShowConfigFiles(true);
        showRoot();
        QVERIFY(button(QStringLiteral(".config")));
        QVERIFY(openMenu(button(QStringLiteral(".config"))));
        // Compared as a whole list, so an empty label left at the top, like the one that follows
        // "Rename" in an ordinary menu, would fail too.
        QCOMPARE(menuLabels(shownContextMenu()), (QStringList{"Add Image", "Remove Image", "Sync"}));
    }

    void markerStaysOnTheOpenWorkspaceWhenAnEarlierOneGoes()
    {
        for (const char *name : {"w1", "w2", "w3", "w4"})
            fixture->makeWorkspace(QLatin1String(name));
        showRoot();
        // The order on disk is not assumed: the test works by place in the rail and takes the
        // names from there.
        const QStringList before = buttonNames();
        WorkspaceButton *third = list()->buttons().at(2);
        // The path is copied because the buttons are rebuilt after the deletion; from then on the
        // workspace is recognised by folder and not by the old pointer.
        const QString thirdFolder = third->folder();
        click(third);

        // Deleting the first: the open workspace moves up to the second place, and its marker
        // with it; the workspace that now stands third is not marked.
        QVERIFY(chooseFromMenu(before.at(0), QStringLiteral("Delete")));
        auto *dialog = openDialog<BoolDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(child(dialog, "yesButton"), Qt::LeftButton);
        QTRY_COMPARE(list()->buttons().size(), 3);
        // Places count from 0: the third button was 2 and moves to 1 once the first is gone. An
        // index merely kept would now mark its neighbour.
        QCOMPARE(list()->activeIndex(), std::optional<int>(1));
        // Collects the marked buttons in a list, so that no marker, two markers or the wrong one
        // all fail the same comparison.
        QStringList marked;
        for (WorkspaceButton *b : list()->buttons())
            if (b->isActive())
                marked << b->folder();
        QCOMPARE(marked, QStringList{thirdFolder});
        QCOMPARE(workspacePanel()->currentWorkspace(), thirdFolder);

        // Deleting the open workspace closes it and removes the marker.
        contentPanel()->loadContent(thirdFolder + QStringLiteral("/x.txt"));
        QVERIFY(chooseFromMenu(QFileInfo(thirdFolder).fileName(), QStringLiteral("Delete")));
        dialog = openDialog<BoolDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(child(dialog, "yesButton"), Qt::LeftButton);
        QTRY_COMPARE(list()->buttons().size(), 2);
        QVERIFY(!QFileInfo::exists(thirdFolder));
        QVERIFY(!list()->activeIndex());
        QVERIFY(workspacePanel()->currentWorkspace().isEmpty());
        QVERIFY(contentPanel()->currentFile().isEmpty());
        for (WorkspaceButton *b : list()->buttons())
            QVERIFY(!b->isActive());
    }

    // A search belongs to the workspace it was typed in: opening another ends it, and each
    // workspace comes back with the folders that were expanded in it, in the tree and in the
    // session.
    void switchingWorkspaceEndsTheSearchAndKeepsEachWorkspacesFolders()
    {
        // The search word occurs both in a nested file, "old-note.txt", and in a top-level one,
        // "Notes.md", so the search concerns rows on two levels.
        const QString garden = fixture->makeWorkspace(
            QStringLiteral("garden"), {QStringLiteral("Archive/2020/old-note.txt"), QStringLiteral("Notes.md")});
        fixture->makeWorkspace(QStringLiteral("shed"), {QStringLiteral("box/tools.txt"), QStringLiteral("plan.md")});
        showRoot();
        click(button(QStringLiteral("garden")));
        FileTreeView *tree = workspacePanel()->body()->tree();
        const QString archive = garden + QStringLiteral("/Archive");
        // The tree fills after the click has returned. The index is asked for afresh at each use,
        // since a model index is not meant to outlive changes to its model.
        QTRY_VERIFY(tree->treeModel()->indexForPath(archive).isValid());
        // An item view takes its mouse events through the viewport, and visualRect() is given in
        // viewport coordinates.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualRect(tree->treeModel()->indexForPath(archive)).center());
        QTRY_VERIFY(tree->isExpanded(tree->treeModel()->indexForPath(archive)));

        QTest::mouseClick(root->findChild<QToolButton *>(QStringLiteral("searchButton")), Qt::LeftButton);
        auto *field = root->findChild<QLineEdit *>(QStringLiteral("searchField"));
        QTest::keyClicks(field, QStringLiteral("note"));
        // Lets the model finish with the search, so that the switch below starts from a searched
        // tree and not from one still at work.
        QTRY_VERIFY(!tree->treeModel()->isBusy());

        click(button(QStringLiteral("shed")));
        QTRY_COMPARE(QFileInfo(workspacePanel()->currentWorkspace()).fileName(), QStringLiteral("shed"));
        QVERIFY(!workspacePanel()->isSearching());
        QVERIFY(!field->isVisible());
        QCOMPARE(field->text(), QString());
        QCOMPARE(tree->searchText(), QString());
        // Nothing of the search may remain here: "box" and "plan" do not match "note", yet both
        // must be shown.
        QTRY_COMPARE(treeRows(tree), (QStringList{"box", "plan"}));

        click(button(QStringLiteral("garden")));
        QTRY_COMPARE(workspacePanel()->currentWorkspace(), garden);
        // "Archive" is open, so "2020" follows it. "2020" stays closed, so "old-note" is absent:
        // what comes back is what the user expanded, without rows the search may have opened.
        QTRY_COMPARE(treeRows(tree), (QStringList{"Archive", "2020", "Notes"}));
        QVERIFY(tree->isExpanded(tree->treeModel()->indexForPath(archive)));
        auto *session = root->findChild<SessionKeeper *>();
        QVERIFY(session);
        QCOMPARE(session->current().expandedFolders, QStringList{archive});
    }

    // One folder path is the beginning of the other as text. A plain prefix test would take
    // ".../notes2" for something inside ".../notes" and close the wrong workspace, so the
    // comparison has to respect the separator.
    void deletingAWorkspaceLeavesOneWithALongerNameOpen()
    {
        const QString notes = fixture->makeWorkspace(QStringLiteral("notes"));
        const QString notes2 = fixture->makeWorkspace(QStringLiteral("notes2"));
        showRoot();
        click(button(QStringLiteral("notes2")));
        QVERIFY(chooseFromMenu(QStringLiteral("notes"), QStringLiteral("Delete")));
        auto *dialog = openDialog<BoolDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(child(dialog, "yesButton"), Qt::LeftButton);
        QTRY_VERIFY(!QFileInfo::exists(notes));
        QCOMPARE(workspacePanel()->currentWorkspace(), notes2);
        QVERIFY(list()->activeIndex().has_value());
    }

    // Switching, renaming or deleting the workspace of a file with unsaved typing waits for the
    // editor's question; "Cancel" leaves everything as it was, "Discard" lets it go on.
    void workspaceChangesWaitForTheEditorsQuestion_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<MarkdownEditor::CloseChoice>("choice");
        // Builds two rows for each operation, one per answer, with names such as "rename,
        // cancelled".
        for (const char *operation : {"switch", "rename", "delete", "new workspace"}) {
            QTest::addRow("%s, cancelled", operation) << operation << MarkdownEditor::CloseChoice::cancel;
            QTest::addRow("%s, discarded", operation) << operation << MarkdownEditor::CloseChoice::discard;
        }
    }
    void workspaceChangesWaitForTheEditorsQuestion()
    {
        QFETCH(QString, operation);
        QFETCH(MarkdownEditor::CloseChoice, choice);
        const QString draft = fixture->makeWorkspace(QStringLiteral("draft"));
        const QString file = draft + QStringLiteral("/doc.test");
        // Creates an empty file, so that a size of 0 at the end proves that the typed text was not
        // written to it.
        QFile(file).open(QIODevice::WriteOnly);
        fixture->makeWorkspace(QStringLiteral("other"));
        showRoot();
        click(button(QStringLiteral("draft")));
        contentPanel()->loadContent(file);
        auto *editor = qobject_cast<MarkdownEditor *>(contentPanel()->currentView());
        QVERIFY(editor);
        auto *field = editor->findChild<QPlainTextEdit *>(QStringLiteral("markdownField"));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("typed"));
        int asked = 0;
        // Replaces the dialog by a coroutine that counts the call and answers at once. The counter
        // lives in this function, so the question has to be asked before the test returns.
        editor->setUnsavedQuestion(
            [&asked, choice](QWidget *, const QString &) -> QCoro::Task<MarkdownEditor::CloseChoice> {
                ++asked;
                co_return choice;
            });

        // The four branches take the user's real way into each operation, and all of them must end
        // at the same question.
        if (operation == u"switch") {
            click(button(QStringLiteral("other")));
        } else if (operation == u"rename") {
            QVERIFY(chooseFromMenu(QStringLiteral("draft"), QStringLiteral("Rename")));
            auto *dialog = openDialog<InputDialog>();
            QVERIFY(dialog);
            auto *name = child<QLineEdit>(dialog, "nameField");
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("final"));
            QTest::keyClick(name, Qt::Key_Return);
        } else if (operation == u"delete") {
            QVERIFY(chooseFromMenu(QStringLiteral("draft"), QStringLiteral("Delete")));
            auto *dialog = openDialog<BoolDialog>();
            QVERIFY(dialog);
            QTest::mouseClick(child(dialog, "yesButton"), Qt::LeftButton);
        } else {
            // The new workspace needs two dialogs in turn: the choice between new and import, then
            // the form for the name.
            QTest::mouseClick(list()->addButton(), Qt::LeftButton);
            auto *choiceDialog = openDialog<AddWorkspaceDialog>();
            QVERIFY(choiceDialog);
            QTest::mouseClick(child<QAbstractButton>(choiceDialog, "newWorkspaceTile"), Qt::LeftButton);
            auto *dialog = openDialog<NewWorkspaceDialog>();
            QVERIFY(dialog);
            QTest::keyClicks(child<QLineEdit>(dialog, "nameField"), QStringLiteral("fresh"));
            QTest::mouseClick(child(dialog, "createButton"), Qt::LeftButton);
        }
        // One question for one operation; the final value is awaited because some operations start
        // on a later turn of the loop.
        QTRY_COMPARE(asked, 1);

        const bool goesOn = choice == MarkdownEditor::CloseChoice::discard;
        // The file leaves the content panel exactly when the answer was to discard; after "Cancel"
        // it must still be there.
        QTRY_COMPARE(contentPanel()->currentFile().isEmpty(), goesOn);
        // When it stops, time for an operation that must not go on.
        QTest::qWait(50);
        // Starts from the cancelled case, in which the draft stays open. When the operation goes
        // on, a switch leads to "other", a new workspace to "fresh", a rename to "final", and a
        // deletion leaves nothing open.
        QString openWorkspace = draft;
        if (goesOn && operation == u"switch")
            openWorkspace = appFolder() + QStringLiteral("/other");
        else if (goesOn && operation == u"new workspace")
            openWorkspace = appFolder() + QStringLiteral("/fresh");
        else if (goesOn && operation == u"rename")
            openWorkspace = appFolder() + QStringLiteral("/final");
        else if (goesOn)
            openWorkspace.clear();
        QCOMPARE(workspacePanel()->currentWorkspace(), openWorkspace);
        // The old path is gone only after a rename or a deletion that went on. A switch or a new
        // workspace leaves the draft on disk with either answer.
        QCOMPARE(QFileInfo::exists(draft), !goesOn || operation == u"switch" || operation == u"new workspace");
        // The marker stays on the workspace that is open, or goes with it.
        const std::optional<WorkspaceEntry> marked =
            list()->activeIndex() ? std::optional<WorkspaceEntry>(list()->entries().at(*list()->activeIndex()))
                                  : std::nullopt;
        // With no marker the left side is an empty string, which matches the expectation after a
        // deletion, so one comparison serves all rows.
        QCOMPARE(marked ? marked->folder : QString(), openWorkspace);
        // The typing was neither written nor lost unasked: it is still in the field, or discarded.
        if (!goesOn)
            QCOMPARE(editor->text(), QStringLiteral("typed"));
        // After a rename or a deletion the file is no longer at this path, and its size is not
        // looked at.
        if (QFileInfo::exists(file))
            QCOMPARE(QFileInfo(file).size(), 0);
    }

    void renameWorkspace_data()
    {
        QTest::addColumn<bool>("imported");
        QTest::addColumn<bool>("open");
        QTest::newRow("local") << false << false;
        QTest::newRow("local, open") << false << true;
        QTest::newRow("imported, keeps its place in the list") << true << false;
        QTest::newRow("imported, open") << true << true;
    }
    void renameWorkspace()
    {
        QFETCH(bool, imported);
        QFETCH(bool, open);
        QString folder;
        QString parent;
        if (imported) {
            parent = outsideDir->path();
            folder = parent + QStringLiteral("/draft");
            PanelFixture::make(folder + QStringLiteral("/a.txt"));
            // Imported after the one to be renamed, so that an entry removed and added again at
            // the end would show up as a changed order.
            const QString later = outsideDir->path() + QStringLiteral("/later");
            QDir().mkpath(later);
            fixture->config().addWorkspacePath(QDir::toNativeSeparators(folder));
            fixture->config().addWorkspacePath(QDir::toNativeSeparators(later));
        } else {
            parent = appFolder();
            folder = fixture->makeWorkspace(QStringLiteral("draft"), {QStringLiteral("a.txt")});
        }
        showRoot();
        if (open)
            click(button(QStringLiteral("draft")));

        QVERIFY(chooseFromMenu(QStringLiteral("draft"), QStringLiteral("Rename")));
        auto *dialog = openDialog<InputDialog>();
        QVERIFY(dialog);
        QCOMPARE(child<QLabel>(dialog, "titleLabel")->text(), QStringLiteral("New folder name"));
        auto *field = child<QLineEdit>(dialog, "nameField");
        // The dialog starts with the current name, which is why the text is selected before
        // typing: the new name then replaces it instead of being added to it.
        QCOMPARE(field->text(), QStringLiteral("draft"));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("final"));
        QTest::keyClick(field, Qt::Key_Return);

        const QString renamed = parent + QStringLiteral("/final");
        QTRY_VERIFY(buttonNames().contains(QStringLiteral("final")));
        QVERIFY(!buttonNames().contains(QStringLiteral("draft")));
        // The contents must have moved with the folder; a fresh empty folder under the new name
        // would fail here.
        QVERIFY(QFileInfo::exists(renamed + QStringLiteral("/a.txt")));
        QVERIFY(!QFileInfo::exists(folder));
        if (imported) {
            // The stored list keeps its length and order, with the new path in the place of the
            // old one.
            QCOMPARE(fixture->config().getImportedWorkspacePaths(),
                     (QStringList{QDir::toNativeSeparators(renamed),
                                  QDir::toNativeSeparators(outsideDir->path() + QStringLiteral("/later"))}));
            QCOMPARE(buttonNames().last(), QStringLiteral("later"));
        }
        // An open workspace follows its folder to the new path. One that was not open must not be
        // opened by the rename, so the path stays empty.
        QCOMPARE(workspacePanel()->currentWorkspace(), open ? renamed : QString());
    }

    void renameRefusals_data()
    {
        // Both columns use an empty string as a signal: nothing typed means that the dialog is
        // cancelled, and no text means that no message may come. The other texts are beginnings,
        // as what follows them can vary.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("snackBar");
        QTest::newRow("name taken") << "taken"
                                    << "Error renaming workspace: ";
        QTest::newRow("special characters") << "a:b"
                                            << "a:b contains special characters which are not allowed";
        QTest::newRow("cancelled") << ""
                                   << "";
    }
    void renameRefusals()
    {
        QFETCH(QString, typed);
        QFETCH(QString, snackBar);
        const QString folder = fixture->makeWorkspace(QStringLiteral("draft"), {QStringLiteral("a.txt")});
        const QString taken = fixture->makeWorkspace(QStringLiteral("taken"), {QStringLiteral("b.txt")});
        showRoot();
        QSignalSpy messages(&fixture->files(), &FileManager::snackBarRequested);
        QVERIFY(chooseFromMenu(QStringLiteral("draft"), QStringLiteral("Rename")));
        auto *dialog = openDialog<InputDialog>();
        QVERIFY(dialog);
        if (typed.isEmpty()) {
            QTest::mouseClick(child(dialog, "cancelButton"), Qt::LeftButton);
        } else {
            auto *field = child<QLineEdit>(dialog, "nameField");
            field->selectAll();
            QTest::keyClicks(field, typed);
            QTest::mouseClick(child(dialog, "okButton"), Qt::LeftButton);
        }
        if (snackBar.isEmpty()) {
            QTRY_VERIFY(!dialog->isOpen());
            // Time for a message that must not come.
            QTest::qWait(50);
            QCOMPARE(messages.size(), 0);
        } else {
            QTRY_COMPARE(messages.size(), 1);
            QVERIFY(messages.at(0).at(0).toString().startsWith(snackBar));
            QCOMPARE(messages.at(0).at(1).toBool(), true);
        }
        // Nothing was renamed or overwritten.
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/a.txt")));
        QVERIFY(QFileInfo::exists(taken + QStringLiteral("/b.txt")));
        // Taken with the two checks before it, this rules out a merge: the draft's file must not
        // have moved into the folder that already had the name.
        QVERIFY(!QFileInfo::exists(taken + QStringLiteral("/a.txt")));
        QCOMPARE(buttonNames().count(QStringLiteral("draft")), 1);
        // A refused name may leave the dialog open for another try. It is looked up again and
        // closed if so, which keeps it from lingering into the cleanup.
        if (QPointer<InputDialog> open = root->findChild<InputDialog *>(); open && open->isOpen())
            open->dismiss();
    }

    // "Add Image" from the workspace's menu, answered in the real file dialog.
    QFileDialog *pickImageFor(const QString &name)
    {
        // A null pointer means that the menu or the entry could not be reached; the caller passes
        // the result on to the file dialog helpers.
        if (!chooseFromMenu(name, QStringLiteral("Add Image")))
            return nullptr;
        QFileDialog *dialog = shownFileDialog();
        // QCOMPARE returns without a value when it fails, which does not compile in a function
        // that returns a pointer. The lambda gives it a void function to leave; a wrong title is
        // still recorded, and the dialog is returned for use.
        if (dialog)
            [&] { QCOMPARE(dialog->windowTitle(), SideRailButtonList::kImageTitle); }();
        return dialog;
    }

    void addAndRemoveWorkspacePicture()
    {
        const QString folder = fixture->makeWorkspace(QStringLiteral("gallery"));
        showRoot();

        // A cancelled picker changes nothing: no .config appears.
        QVERIFY(cancelFileDialog(pickImageFor(QStringLiteral("gallery"))));
        QTRY_VERIFY(!visibleFileDialog());
        // Time for a write that must not come.
        QTest::qWait(50);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/.config")));

        const QString red = writePicture(QStringLiteral("red.png"), Qt::red);
        QVERIFY(chooseInFileDialog(pickImageFor(QStringLiteral("gallery")), red));
        // The picture takes a fixed base name and keeps its suffix: "red.png" becomes
        // "workspace_image.png", and later "blue.jpg" becomes "workspace_image.jpg".
        const QString png = folder + QStringLiteral("/.config/workspace_image.png");
        QTRY_VERIFY(QFileInfo::exists(png));
        // Equal bytes mean that the file was copied as it is, not decoded and saved again.
        QCOMPARE(contentOf(png), contentOf(red));
        // The button is looked up at each poll, since the rail may be rebuilt in between, and
        // tested for null before it is asked.
        QTRY_VERIFY(button(QStringLiteral("gallery")) && button(QStringLiteral("gallery"))->showsPicture());
        QTRY_VERIFY(
            near(colourAt(button(QStringLiteral("gallery")), button(QStringLiteral("gallery"))->circleRect().center()),
                 Qt::red, 40));
        // The user's own file stays where it was: it is copied, not moved.
        QVERIFY(QFileInfo::exists(red));

        // A picture of another kind replaces the earlier one, so it is the one shown.
        QVERIFY(chooseInFileDialog(pickImageFor(QStringLiteral("gallery")),
                                   writePicture(QStringLiteral("blue.jpg"), Qt::blue)));
        QTRY_VERIFY(QFileInfo::exists(folder + QStringLiteral("/.config/workspace_image.jpg")));
        // The earlier picture goes just after the new one is in place.
        QTRY_VERIFY(!QFileInfo::exists(png));
        // A broad tolerance, as JPEG is lossy and the blue need not come back exactly.
        QTRY_VERIFY(
            near(colourAt(button(QStringLiteral("gallery")), button(QStringLiteral("gallery"))->circleRect().center()),
                 Qt::blue, 40));

        // Removing takes every picture from .config and leaves the rest.
        PanelFixture::make(folder + QStringLiteral("/.config/other.GIF"));
        // The two extra files mark the limits of the removal: "other.GIF" is a picture despite its
        // other base name and upper-case suffix and must go; ".workspace" is none and must stay.
        PanelFixture::make(folder + QStringLiteral("/.config/.workspace"));
        QVERIFY(chooseFromMenu(QStringLiteral("gallery"), QStringLiteral("Remove Image")));
        QTRY_VERIFY(button(QStringLiteral("gallery")) && !button(QStringLiteral("gallery"))->showsPicture());
        // QDir::Hidden is needed because a name with a leading dot counts as hidden on Unix and
        // would be missing from the listing.
        QCOMPARE(QDir(folder + QStringLiteral("/.config")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral(".workspace")});
    }

    void unreadablePictureIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("goneAfterChoosing");
        QTest::newRow("text named .png") << QByteArray("not a picture at all") << false;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("deleted once chosen") << QByteArray() << true;
    }
    void unreadablePictureIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, goneAfterChoosing);
        const QString folder = fixture->makeWorkspace(QStringLiteral("gallery"));
        const QString picked = outsideDir->path() + QStringLiteral("/holiday.png");
        // The file to be deleted starts as a valid picture, so that its disappearance is the sole
        // cause of the refusal in that row.
        if (goneAfterChoosing)
            QVERIFY(!writePicture(QStringLiteral("holiday.png"), Qt::green).isEmpty());
        else
            writeBytes(picked, bytes);
        showRoot();
        QSignalSpy messages(&fixture->files(), &FileManager::snackBarRequested);

        QVERIFY(chooseInFileDialog(pickImageFor(QStringLiteral("gallery")), picked));
        // The choice is read once the dialog has closed, on a later turn of the loop.
        if (goneAfterChoosing)
            QVERIFY(QFile::remove(picked));
        QTRY_COMPARE(messages.size(), 1);
        // The message names the file with native separators, as the user knows it. The reason
        // after the colon is left open, and the full text is printed if the beginning does not
        // match.
        QVERIFY2(messages.at(0).at(0).toString().startsWith(
                     QStringLiteral("Cannot use \"%1\" as workspace image: ").arg(QDir::toNativeSeparators(picked))),
                 qPrintable(messages.at(0).at(0).toString()));
        QCOMPARE(messages.at(0).at(1).toBool(), true);
        QTRY_VERIFY(root->snackBars().currentBar());
        // A refusal leaves no trace in the workspace, not even an empty .config folder.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/.config")));
        QVERIFY(!button(QStringLiteral("gallery"))->showsPicture());
    }

    void addButtonCreatesNewWorkspace()
    {
        const QString first = fixture->makeWorkspace(QStringLiteral("first"), {QStringLiteral("open.txt")});
        showRoot();
        click(button(QStringLiteral("first")));
        contentPanel()->loadContent(first + QStringLiteral("/open.txt"));
        QVERIFY(contentPanel()->currentView());

        QTest::mouseClick(list()->addButton(), Qt::LeftButton);
        // The choice deletes itself once closed.
        QPointer<AddWorkspaceDialog> choice = openDialog<AddWorkspaceDialog>();
        QVERIFY(choice);
        QCOMPARE(child<QLabel>(choice, "titleLabel")->text(), QStringLiteral("Add Workspace"));
        auto *newTile = child<QAbstractButton>(choice, "newWorkspaceTile");
        auto *importTile = child<QAbstractButton>(choice, "importFolderTile");
        QCOMPARE(newTile->text(), QStringLiteral("New Workspace"));
        QCOMPARE(importTile->text(), QStringLiteral("Import Folder"));
        QCOMPARE(newTile->size(), QSize(120, 120));
        QCOMPARE(importTile->size(), QSize(120, 120));
        QCOMPARE(choice->card()->width(), 300);
        QTest::mouseClick(newTile, Qt::LeftButton);

        auto *dialog = openDialog<NewWorkspaceDialog>();
        QVERIFY(dialog);
        // Both outcomes count as closed: the pointer has cleared itself because the dialog was
        // deleted, or the dialog still exists but is no longer open.
        QVERIFY(!choice || !choice->isOpen());
        auto *field = child<QLineEdit>(dialog, "nameField");
        QCOMPARE(field->placeholderText(), QStringLiteral("Enter workspace name"));
        // The name can be typed at once, without a click into the field; the typing that follows
        // relies on this.
        QTRY_VERIFY(field->hasFocus());
        // Blanks only: "Create" keeps the dialog open.
        QTest::keyClicks(field, QStringLiteral("   "));
        QTest::mouseClick(child(dialog, "createButton"), Qt::LeftButton);
        QVERIFY(dialog->isOpen());

        // The three blanks from before are still in the field, so the whole text is "   Fresh
        // Ideas  ". The folder must be called "Fresh Ideas": the ends are trimmed and the blank in
        // the middle stays.
        QTest::keyClicks(field, QStringLiteral("Fresh Ideas  "));
        QTest::mouseClick(child(dialog, "createButton"), Qt::LeftButton);
        const QString created = appFolder() + QStringLiteral("/Fresh Ideas");
        QTRY_VERIFY(buttonNames().contains(QStringLiteral("Fresh Ideas")));
        QVERIFY(QFileInfo(created).isDir());
        // The folder and its button can appear before the workspace is opened, so this is awaited
        // separately.
        QTRY_COMPARE(workspacePanel()->currentWorkspace(), created);
        // The new workspace is open as its button would open it: nothing of the previous one
        // stays in the content panel, and the marker is on the new button alone.
        QVERIFY(contentPanel()->currentFile().isEmpty());
        QCOMPARE(list()->activeIndex(), std::optional<int>(button(QStringLiteral("Fresh Ideas"))->index()));
        QVERIFY(button(QStringLiteral("Fresh Ideas"))->isActive());
        QVERIFY(!button(QStringLiteral("first"))->isActive());
    }

    void newWorkspaceNamesThatLeaveTheFolderAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << "..";
        QTest::newRow("climbs out") << "../escaped";
        QTest::newRow("nested") << "a/b";
    }
    void newWorkspaceNamesThatLeaveTheFolderAreRefused()
    {
        QFETCH(QString, name);
        showRoot();
        // Taken before the attempt and compared afterwards, so a folder newly made at the top of
        // Documents would be noticed.
        const QStringList before =
            QDir(fixture->store.documents.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QSignalSpy messages(&fixture->files(), &FileManager::snackBarRequested);

        QTest::mouseClick(list()->addButton(), Qt::LeftButton);
        auto *choice = openDialog<AddWorkspaceDialog>();
        QVERIFY(choice);
        QTest::mouseClick(child<QAbstractButton>(choice, "newWorkspaceTile"), Qt::LeftButton);
        auto *dialog = openDialog<NewWorkspaceDialog>();
        QVERIFY(dialog);
        QTest::keyClicks(child<QLineEdit>(dialog, "nameField"), name);
        // Return in the field has to submit the form as "Create" does, so this test covers the
        // keyboard way and addButtonCreatesNewWorkspace() the pointer's.
        QTest::keyClick(child<QLineEdit>(dialog, "nameField"), Qt::Key_Return);

        QTRY_COMPARE(messages.size(), 1);
        QVERIFY(messages.at(0).at(0).toString().startsWith(QStringLiteral("Error creating workspace: ")));
        QCOMPARE(messages.at(0).at(1).toBool(), true);
        QTRY_VERIFY(root->snackBars().currentBar());
        QCOMPARE(QDir(fixture->store.documents.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // For "a/b" the parent "a" would be the first thing created, so its absence shows that the
        // name was refused before any folder was made.
        QVERIFY(!QFileInfo::exists(appFolder() + QStringLiteral("/a")));
        QVERIFY(workspacePanel()->currentWorkspace().isEmpty());
    }

    // The add button's "Import Folder" tile, up to the real folder picker it opens.
    QFileDialog *openImportPicker()
    {
        // Goes through the choice dialog as the user does, and gives a null pointer if that dialog
        // or the picker fails to appear.
        QTest::mouseClick(list()->addButton(), Qt::LeftButton);
        auto *choice = openDialog<AddWorkspaceDialog>();
        if (!choice)
            return nullptr;
        QTest::mouseClick(child<QAbstractButton>(choice, "importFolderTile"), Qt::LeftButton);
        QFileDialog *dialog = shownFileDialog();
        if (dialog) {
            // Wrapped in a lambda for the same reason as in pickImageFor(): the comparisons may
            // return early, and this function has a value to return.
            [&] {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Select a folder to import as workspace"));
                QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
            }();
        }
        return dialog;
    }

    void importFolderListsItOnce()
    {
        showRoot();
        const QString folder = outsideDir->path() + QStringLiteral("/Client Work");
        QDir().mkpath(folder);

        // Cancelled picker: nothing.
        QVERIFY(cancelFileDialog(openImportPicker()));
        QTRY_VERIFY(!visibleFileDialog());
        // Time for an import that must not come.
        QTest::qWait(50);
        QVERIFY(fixture->config().getImportedWorkspacePaths().isEmpty());
        // The rail is empty at this point, as no workspace was made, so the comparison after the
        // import sees the imported button alone.
        QVERIFY(buttonNames().isEmpty());

        QVERIFY(chooseInFileDialog(openImportPicker(), folder));
        QTRY_COMPARE(buttonNames(), QStringList{QStringLiteral("Client Work")});
        // Read from config.json afresh.
        QCOMPARE(fixture->config().getImportedWorkspacePaths(), QStringList{QDir::toNativeSeparators(folder)});

        // The same folder a second time: neither the rail nor the stored list may gain an entry.
        QVERIFY(chooseInFileDialog(openImportPicker(), folder));
        QTRY_VERIFY(!visibleFileDialog());
        // Time for a second import that must not come.
        QTest::qWait(50);
        QCOMPARE(buttonNames(), QStringList{QStringLiteral("Client Work")});
        QCOMPARE(fixture->config().getImportedWorkspacePaths().size(), 1);

        // The imported workspace opens like any other.
        click(button(QStringLiteral("Client Work")));
        QCOMPARE(workspacePanel()->currentWorkspace(), folder);
    }

    void manyWorkspacesScroll()
    {
        for (int i = 0; i < 20; ++i)
            fixture->makeWorkspace(QStringLiteral("ws%1").arg(i, 2, 10, QLatin1Char('0')));
        // Twenty buttons at 56 px need 1120 px, far more than a window 400 px high can show, so
        // the list has to scroll.
        showRoot({900, 400});
        auto *scroll = list()->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        // The settings button stays in view below the scrolling list.
        auto *settings = root->findChild<QAbstractButton *>(QStringLiteral("settingsButton"));
        QVERIFY(settings->isVisible());
        // Measures the button's lower edge in window coordinates, because isVisible() alone would
        // also be true for a button pushed below the window's edge.
        QVERIFY(settings->mapTo(root.get(), QPoint(0, settings->height())).y() <= root->height());

        // An angle delta of -120 is one notch of an ordinary wheel towards the user, which scrolls
        // down. It is sent to the viewport, where a scroll area receives its wheel events.
        QWheelEvent wheel(QPointF(30, 30), scroll->viewport()->mapToGlobal(QPointF(30, 30)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        QVERIFY(bar->value() > 0);
    }

    void settingsButtonOpensModalDialog()
    {
        showRoot();
        QTest::mouseClick(root->findChild<QAbstractButton *>(QStringLiteral("settingsButton")), Qt::LeftButton);
        auto *dialog = openDialog<SettingsView>();
        QVERIFY(dialog);
        // The dialog must cover the whole window, which keeps the pointer from reaching the rail
        // behind it.
        QVERIFY(dialog->geometry() == root->rect());
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Waits until the view is destroyed and not merely hidden: findChild() would still find a
        // hidden one.
        QTRY_VERIFY(!root->findChild<SettingsView *>());
    }
};

// Supplies a main() with a QApplication, which runs the private slots as tests. Because the class
// with Q_OBJECT is defined in this source file, its moc output is included after it.
QTEST_MAIN(TestSideRail)
#include "tst_SideRail.moc"
