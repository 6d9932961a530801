/*
 * Checks that an open dialog takes over the window it belongs to and gives it back when it closes.
 * Every case starts from a fresh, active window with a button, a focused field and a Ctrl+E
 * shortcut, so there is something beneath the dialog to be reached by mistake. Keys go to
 * whichever widget has the focus and most mouse events to the native window, so Qt's own routing
 * picks the receiver. Signal spies and the focus widget then tell who got them. The last case
 * opens a dialog that has no window beneath it.
 */
#include "ui/widgets/FileSystemDialog.h"
#include "ui/widgets/InputDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

using Result = std::optional<QString>;

// What every dialog shares: it sits over the whole window and keeps the window's controls,
// shortcuts and focus away while it is open.
class TestModalDialog : public QObject {
    Q_OBJECT

private:
    // Owns the button, field and shortcut below as children, so those pointers are valid just
    // until cleanup() resets it.
    std::unique_ptr<QWidget> _window;
    QPushButton *_behindButton = nullptr;
    QLineEdit *_behindEdit = nullptr;
    QShortcut *_shortcut = nullptr;

    // Climbs from the widget through its parents; the dialog itself counts as inside. Without a
    // focus widget the loop doesn't run and the answer is false, so the waiting checks simply try
    // again.
    static bool inside(const QWidget *dialog, const QWidget *widget)
    {
        for (const QWidget *w = widget; w; w = w->parentWidget())
            if (w == dialog)
                return true;
        return false;
    }

private slots:
    void init()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(800, 600);
        _behindButton = new QPushButton(QStringLiteral("Behind"), _window.get());
        _behindButton->setGeometry(10, 10, 100, 30);
        _behindEdit = new QLineEdit(_window.get());
        _behindEdit->setGeometry(10, 50, 200, 30);
        _shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+E")), _window.get());
        _window->show();
        // Keyboard focus and shortcuts work just in an active window, so a test that started
        // earlier could fail for no fault of the dialog.
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        _behindEdit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), _behindEdit);
    }
    void cleanup() { _window.reset(); }

    void keyboardStaysInTheDialog()
    {
        QSignalSpy shortcut(_shortcut, &QShortcut::activated);
        auto *dialog =
            new FileSystemDialog(_window.get(), QStringLiteral("New name"), std::nullopt, QStringLiteral("a.md"), true);
        dialog->open();
        QTRY_VERIFY(inside(dialog, QApplication::focusWidget()));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(shortcut.count(), 0);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        QCOMPARE(_behindEdit->text(), QString());

        // Tab and Shift+Tab cycle through the field, the drop-down and the buttons only.
        QSet<QWidget *> visited;
        // Six steps over four stops go past the end of the cycle, so a Tab that left the dialog at
        // the wrap would be caught. The set counts a widget visited twice once.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(inside(dialog, QApplication::focusWidget()));
            visited.insert(QApplication::focusWidget());
        }
        QCOMPARE(visited.size(), 4);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(inside(dialog, QApplication::focusWidget()));

        // Something beneath taking the focus does not keep it.
        _behindEdit->setFocus();
        QTRY_VERIFY(inside(dialog, QApplication::focusWidget()));

        dialog->dismiss();
        // Compared without waiting: the field must have its focus back by the time dismiss()
        // returns.
        QCOMPARE(QApplication::focusWidget(), _behindEdit);
        // Shows that the shortcut does work, so the zero counted above was the dialog's doing.
        QTest::keyClick(_behindEdit, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(shortcut.count(), 1);
    }

    void pointerNeverReachesTheWindow()
    {
        QSignalSpy clicked(_behindButton, &QPushButton::clicked);
        auto *dialog = new InputDialog(_window.get(), QStringLiteral("New folder name"), QString());
        QSignalSpy finished(dialog, &InputDialog::finishedWith);
        dialog->open();
        QCOMPARE(dialog->geometry(), _window->rect());

        // A press that starts on the card and ends outside is a text selection, not a dismissal.
        QWindow *window = _window->windowHandle();
        // The card's geometry is relative to the dialog. It can be used as a point in the window
        // because the dialog fills the window from its top left corner, as checked just above.
        QTest::mousePress(window, Qt::LeftButton, {}, dialog->card()->geometry().center());
        QTest::mouseMove(window, QPoint(3, 3));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(dialog->isOpen());

        // Nor does the right button reach the window, or dismiss.
        const QPoint onButton = _behindButton->geometry().center();
        QTest::mouseClick(window, Qt::RightButton, {}, onButton);
        QVERIFY(dialog->isOpen());

        // A click on the window's button lands on the backdrop: it closes the dialog and goes
        // no further.
        QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(finished.count(), 1);
        // A dismissal is reported as an empty optional, which is different from a name that is an
        // empty string.
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result());

        // The same click again, now with the dialog closed, reaches the button and proves that the
        // point was right.
        QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
        QCOMPARE(clicked.count(), 1);
    }

    void staysCentredOverTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("large") << QSize(1200, 900);
        QTest::newRow("narrower than the card") << QSize(260, 300);
    }
    void staysCentredOverTheWindow()
    {
        QFETCH(QSize, size);
        auto *dialog = new FileSystemDialog(_window.get(), QStringLiteral("New name"), std::nullopt, QString(), true);
        dialog->open();
        // Resized after opening, so the dialog has to follow the window and not just take its size
        // once.
        _window->resize(size);
        QTRY_COMPARE(dialog->geometry(), _window->rect());
        const QRect card = dialog->card()->geometry();
        QVERIFY(_window->rect().contains(card));
        // Centres are whole pixels, so an odd width inside an even one can be off by one.
        QVERIFY(qAbs(card.center().x() - _window->rect().center().x()) <= 1);
        QVERIFY(qAbs(card.center().y() - _window->rect().center().y()) <= 1);
        dialog->dismiss();
    }

    void withoutAWindowItIsAWindowOfItsOwn()
    {
        auto *dialog = new InputDialog(nullptr, QStringLiteral("New folder name"), QString());
        QSignalSpy finished(dialog, &InputDialog::finishedWith);
        dialog->open();
        // With no parent to cover, the dialog has to be a top-level window and large enough to
        // hold its card.
        QVERIFY(dialog->isWindow());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->rect().contains(dialog->card()->geometry()));
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("nameField")), QStringLiteral("Solo"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result(QStringLiteral("Solo")));
    }
};

QTEST_MAIN(TestModalDialog)
#include "tst_ModalDialog.moc"
