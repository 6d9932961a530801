/*
 * Opens modal dialogs over a real window, answers them with the mouse or the keyboard, and checks
 * the answer they report and how they look. The answer is an optional bool: true for yes, false
 * for cancel, and empty when the dialog is left without a choice. The window is built anew before
 * each test and each data row, so focus and dimming do not carry over.
 */
#include "ui/theme/CustomColors.h"
#include "ui/widgets/BoolDialog.h"
#include "ui/widgets/InputDialog.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using Answer = std::optional<bool>;

class TestBoolDialog : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> _window;

private slots:
    void init()
    {
        _window = std::make_unique<QWidget>();
        // The click outside aims 4 px in from the bottom right corner, (696, 496) at this size, a
        // point that has to lie beyond the card.
        _window->resize(700, 500);
        _window->show();
        // Being exposed would not be enough: QApplication::focusWidget() is null until a window of
        // the application is active, and the key tests send their keys there.
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    }
    void cleanup() { _window.reset(); }

    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<Answer>("answer");
        QTest::newRow("yes") << "yes" << Answer(true);
        QTest::newRow("cancel") << "cancel" << Answer(false);
        QTest::newRow("enter keeps: the focus starts on cancel") << "enter" << Answer(false);
        QTest::newRow("tab reaches yes, then enter") << "tab enter" << Answer(true);
        // Tab runs in a ring of two, from cancel to yes and back, so focus never leaves the dialog
        // for the window beneath.
        QTest::newRow("tab twice comes back to cancel") << "tab tab enter" << Answer(false);
        // An empty answer is not the same as false, so a caller can tell leaving the dialog from
        // pressing cancel.
        QTest::newRow("escape") << "escape" << Answer();
        QTest::newRow("click outside") << "outside" << Answer();
    }
    void answers()
    {
        QFETCH(QString, how);
        QFETCH(Answer, answer);

        // The QPointer turns null once the dialog is deleted, which lets the end of the test see
        // that it cleans itself up.
        QPointer<BoolDialog> dialog = new BoolDialog(_window.get(), QStringLiteral("delete \"notes.md\"?"));
        dialog->open();
        QSignalSpy finished(dialog.data(), &BoolDialog::finishedWith);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(),
                 QStringLiteral("delete \"notes.md\"?"));
        auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("yesButton"));
        auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        QCOMPARE(yes->text(), QStringLiteral("Yes"));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));

        // The keyboard rows count their tabs from here, so they hold only while cancel has the
        // first focus.
        QCOMPARE(QApplication::focusWidget(), cancel);

        if (how == u"yes")
            QTest::mouseClick(yes, Qt::LeftButton);
        else if (how == u"cancel")
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (how.endsWith(u"enter")) {
            // "tab tab enter" gives two rounds. The focus widget is looked up in each round
            // because every Tab moves it.
            for (int tabs = int(how.count(u"tab")); tabs > 0; --tabs)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else if (how == u"escape")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(_window->windowHandle(), Qt::LeftButton, {},
                              QPoint(_window->width() - 4, _window->height() - 4));

        // Exactly one report is allowed, so an answer followed by closing must not send a second,
        // empty one.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Answer>(), answer);
        // Right after the answer the dialog may be hidden or already deleted; the next line waits
        // for the deletion.
        QVERIFY(!dialog || !dialog->isVisible());
        QTRY_VERIFY(!dialog);
    }

    // A message under the question says what "Yes" does.
    void messageUnderTheQuestion()
    {
        auto *plain = new BoolDialog(_window.get(), QStringLiteral("Sure?"));
        // Without a message the label is not created at all, rather than left empty or hidden.
        QVERIFY(!plain->findChild<QLabel *>(QStringLiteral("messageLabel")));
        plain->dismiss();
        auto *dialog = new BoolDialog(_window.get(), QStringLiteral("delete \"a.md\"?"),
                                      QStringLiteral("It will be moved to the trash."));
        // isVisible() is true only once the dialog is shown, so it has to be open before the label
        // is checked.
        dialog->open();
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("messageLabel"));
        QVERIFY(message && message->isVisible());
        QCOMPARE(message->text(), QStringLiteral("It will be moved to the trash."));
        dialog->dismiss();
    }

    // The yes/no card has 5 px bevelled corners; the others are rounded with radius 12. Both
    // are filled with the theme's container colour over the dimmed window.
    void cornersAndFill()
    {
        const QColor container = customColors().containerColor;
        // Allows up to 11 of difference in each channel, so small rounding in the drawing does not
        // count as another colour.
        auto closeTo = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
        };
        struct Probe {
            ModalDialog *dialog;
            bool bevelled;
        };
        // Both dialogs are built up front but opened one at a time, so each grab shows a single
        // card and a single layer of dimming.
        const Probe probes[] = {{new BoolDialog(_window.get(), QStringLiteral("Sure?")), true},
                                {new InputDialog(_window.get(), QStringLiteral("Name"), QString()), false}};
        for (const Probe &probe : probes) {
            probe.dialog->open();
            const QImage shot = _window->grab().toImage();
            // The card's position is used directly as a point in the window's image, which
            // requires the dialog to start at the window's top left corner.
            const QPoint corner = probe.dialog->card()->geometry().topLeft();
            const QPoint middle = probe.dialog->card()->geometry().center();
            QVERIFY(closeTo(shot.pixelColor(middle.x(), corner.y() + 4), container));
            // Outside both shapes.
            QVERIFY(!closeTo(shot.pixelColor(corner + QPoint(1, 1)), container));
            // Inside the bevel's cut line, outside the radius-12 arc.
            QCOMPARE(closeTo(shot.pixelColor(corner + QPoint(1, 6)), container), probe.bevelled);
            // The window beneath is dimmed.
            const QColor scrimmed = shot.pixelColor(2, 2);
            const QColor plain = _window->palette().color(QPalette::Window);
            // A black window cannot get any darker, so a lightness of 0 passes as well.
            QVERIFY(scrimmed.lightness() < plain.lightness() || plain.lightness() == 0);
            // Closed before the next round, so the second dialog is not grabbed over a window that
            // is still dimmed.
            probe.dialog->dismiss();
        }
    }
};

QTEST_MAIN(TestBoolDialog)
#include "tst_BoolDialog.moc"
