#include "DrawnContrast.h"
#include "PanelFixture.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeDelegate.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/SideRail.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/settings/AccountSettingsPage.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ThemeSettingsPage.h"
#include "ui/shell/Nimbrel.h"
#include "core/sync/AuthService.h"
#include "core/sync/FileSyncService.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {
} // namespace

// Every text of the side rail, the tree and the settings pages reads on what it is drawn on
// (WCAG AA, 4.5:1), in both built-in themes and in either mode of the operating system,
// measured in what the real widgets paint.
class TestTextContrast : public QObject {
    Q_OBJECT

    struct Reading {
        QString what;
        double ratio;
    };
    QList<Reading> readings;

    // The contrast of widget (or of local, in its coordinates) in shot, a grab of ancestor.
    void read(const QString &what, const QImage &shot, const QWidget *ancestor, const QWidget *widget, QRect local = {})
    {
        QVERIFY2(widget && widget->isVisible(), qPrintable(what));
        if (local.isNull())
            local = widget->rect();
        const QRect area = local.translated(widget->mapTo(ancestor, QPoint(0, 0)));
        QVERIFY2(!area.isEmpty() && shot.rect().contains(area.center()), qPrintable(what));
        readings.append({what, drawnContrast(shot, area)});
    }

private slots:
    void initTestCase()
    {
        // As the program's start does.
        registerSettingsPage(QStringLiteral("Appearance"),
                             [](QWidget *parent) { return new ThemeSettingsPage(parent); });
    }

    // The Sync page's factory holds a test's own services.
    void cleanup() { registerSettingsPage(QStringLiteral("Sync"), {}); }

    void everyTextReadsOnItsBackground_data()
    {
        QTest::addColumn<QString>("themeName");
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("Dark, light system") << "Dark" << Brightness::light;
        QTest::newRow("Dark, dark system") << "Dark" << Brightness::dark;
        QTest::newRow("Light, light system") << "Light" << Brightness::light;
        QTest::newRow("Light, dark system") << "Light" << Brightness::dark;
    }
    void everyTextReadsOnItsBackground()
    {
        QFETCH(QString, themeName);
        QFETCH(Brightness, brightness);
        readings.clear();
        PanelFixture fixture;
        const QString folder = fixture.makeWorkspace(QStringLiteral("Notes"), {"a.txt", "b.txt", "c.txt"});
        fixture.appTheme->setSystemBrightness(brightness);
        fixture.store.themes->setCurrentTheme(QCoro::waitFor(fixture.store.themes->loadTheme(themeName)));
        fixture.appTheme->apply();

        // The sync account the Sync page shows, logged out, as at a first start.
        AuthService auth;
        FileSyncService sync(fixture.config(), auth, fixture.files());
        SyncAccount account(fixture.config(), auth, fixture.files(), sync);
        Nimbrel root(fixture.files(), fixture.config(), sync, fixture.workspaces(), *fixture.appTheme);
        registerSettingsPage(QStringLiteral("Sync"), [&](QWidget *parent) {
            return new AccountSettingsPage(account, auth, fixture.files(),
                                           std::bind_front(&Nimbrel::removeWorkspaceFolder, &root), parent);
        });
        root.resize(1100, 760);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QCoro::waitFor(fixture.files().openAppFolder());

        // The side rail: a workspace's initials, at rest and under the pointer.
        auto *rail = root.findChild<SideRail *>();
        // The list is built again once the first frame is drawn.
        QTRY_VERIFY(!rail->buttonList()->buttons().isEmpty() && rail->buttonList()->buttons().first()->isVisible());
        WorkspaceButton *button = rail->buttonList()->buttons().first();
        // Inside the circle and the buttons' rounded corners: only the fill and what is on it.
        const QRect face = button->circleRect().adjusted(8, 8, -8, -8);
        read("initials", rail->grab().toImage(), rail, button, face);
        QTest::mouseMove(button, button->circleRect().center());
        // Hovered: the button takes the pointing hand with its hover look.
        QTRY_COMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        read("hovered initials", rail->grab().toImage(), rail, button, face);

        // The tree: a plain row, the open file's row and the row under the pointer.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->circleRect().center());
        auto *workspace = root.findChild<WorkspacePanel *>();
        FileTreeView *tree = nullptr;
        QTRY_VERIFY((tree = workspace->findChild<FileTreeView *>()) != nullptr);
        const auto rowOf = [&](const QString &name) { return tree->treeModel()->indexForPath(folder + u'/' + name); };
        QTRY_VERIFY(rowOf("c.txt").isValid());
        root.findChild<ContentPanel *>()->loadContent(folder + "/a.txt");
        QTest::mouseMove(tree->viewport(), tree->visualRect(rowOf("c.txt")).center());
        QTest::mouseMove(tree->viewport(), tree->visualRect(rowOf("b.txt")).center());
        QTRY_COMPARE(tree->hoveredIndex(), rowOf("b.txt"));
        const QImage panel = workspace->grab().toImage();
        const int textLeft = FileTreeDelegate::kPaddingX + FileTreeDelegate::kIconSize + FileTreeDelegate::kIconGap;
        for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")})
            read("tree row " + name, panel, workspace, tree->viewport(),
                 tree->visualRect(rowOf(name)).adjusted(textLeft, 0, 0, 0));

        // The settings: the section list, then the pages.
        QTest::mouseClick(root.findChild<QAbstractButton *>(QStringLiteral("settingsButton")), Qt::LeftButton);
        SettingsView *view = nullptr;
        QTRY_VERIFY((view = root.findChild<SettingsView *>()) != nullptr && view->isVisible());
        QWidget *card = view->card();
        const auto list = view->findChild<QListWidget *>(QStringLiteral("settingsSectionList"));
        const auto show = [&](int section) {
            view->selectSection(section);
            // Shown, and laid out as the next frame would have it.
            (void)QTest::qWaitFor([&] { return view->currentPage() && view->currentPage()->isVisible(); });
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return card->grab().toImage();
        };

        QImage shot = show(2);
        read("chosen section", shot, card, list->viewport(),
             list->visualItemRect(list->item(2)).adjusted(8, 4, -8, -4));
        read("section", shot, card, list->viewport(), list->visualItemRect(list->item(0)).adjusted(8, 4, -8, -4));
        QTRY_VERIFY(!view->findChildren<QWidget *>(QStringLiteral("themeRow")).isEmpty());
        shot = card->grab().toImage();
        auto *create = view->findChild<QToolButton *>(QStringLiteral("createThemeButton"));
        read("Create New Theme", shot, card, create, create->rect().adjusted(8, 8, -8, -8));
        for (QWidget *row : view->findChildren<QWidget *>(QStringLiteral("themeRow"))) {
            auto *name = row->findChild<QLabel *>(QStringLiteral("themeNameLabel"));
            read("theme row " + name->text(), shot, card, name);
        }

        shot = show(7);
        auto *table = view->findChild<QTableWidget *>(QStringLiteral("workspacesTable"));
        QTRY_VERIFY(table->isVisible() && table->rowCount() > 0);
        shot = card->grab().toImage();
        for (QLabel *label :
             view->findChild<QWidget *>(QStringLiteral("showConfigFilesCard"))->findChildren<QLabel *>())
            read("card text " + label->text(), shot, card, label);
        read("workspaces header", shot, card, table->horizontalHeader());
        read("workspace location", shot, card, table->viewport(), table->visualItemRect(table->item(0, 1)));

        shot = show(8);
        for (const char *name : {"loginButton", "pingButton"}) {
            auto *accountButton = view->findChild<QPushButton *>(QString::fromLatin1(name));
            read(name, shot, card, accountButton, accountButton->rect().adjusted(8, 8, -8, -8));
        }
        for (QLabel *label :
             view->findChild<QWidget *>(QStringLiteral("accountSettingsPage"))->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                read("account text " + label->text(), shot, card, label);
        }

        QStringList faint;
        for (const Reading &reading : std::as_const(readings))
            if (reading.ratio < Contrast::kMinimumTextRatio)
                faint << QStringLiteral("%1 (%2:1)").arg(reading.what).arg(reading.ratio, 0, 'f', 2);
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(", ")));
    }
};

QTEST_MAIN(TestTextContrast)
#include "tst_TextContrast.moc"
