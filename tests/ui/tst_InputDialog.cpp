/*
 * Types names into an InputDialog as a user would and checks the signal it emits, whether it stays
 * open and which message the file manager asks to show. Before each test or data row init()
 * registers a FileManager with the service locator and shows an active window for the dialog;
 * cleanup() takes this down in reverse. A refused name leaves the dialog open with the typed text,
 * while an accepted or cancelled one ends in exactly one finishedWith carrying an optional string.
 */
#include "core/storage/FileManager.h"
#include "core/util/ServiceLocator.h"
#include "ui/widgets/InputDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Result = std::optional<QString>;

class TestInputDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _documents;
    // The service locator is given only the raw pointer, so this object has to live until it is
    // unregistered.
    std::unique_ptr<FileManager> _files;
    std::unique_ptr<QWidget> _window;

    // open() must return while the dialog is still up, since the tests type into it afterwards.
    InputDialog *openDialog()
    {
        auto *dialog = new InputDialog(_window.get(), QStringLiteral("New folder name"), QStringLiteral("Research"));
        dialog->open();
        return dialog;
    }
    // The children are found by object name, so renaming one in the dialog makes these helpers
    // return null.
    static QLineEdit *field(InputDialog *d) { return d->findChild<QLineEdit *>(QStringLiteral("nameField")); }
    static QPushButton *button(InputDialog *d, const char *name)
    {
        return d->findChild<QPushButton *>(QString::fromLatin1(name));
    }

private slots:
    void init()
    {
        QVERIFY(_documents.isValid());
        _files = std::make_unique<FileManager>(_documents.path());
        serviceLocator().registerInstance<FileManager>(_files.get());
        _window = std::make_unique<QWidget>();
        _window->resize(700, 500);
        _window->show();
        // QApplication::focusWidget() reports only widgets of the active window, so the focus
        // check needs more than a visible window.
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    }
    void cleanup()
    {
        // The window goes first, while the file manager is still registered and alive; the manager
        // is destroyed only after the locator has let go of it.
        _window.reset();
        serviceLocator().unregister<FileManager>(_files.get());
        _files.reset();
    }

    void startsEmptyWithTheHint()
    {
        InputDialog *dialog = openDialog();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("New folder name"));
        QCOMPARE(field(dialog)->text(), QString());
        QCOMPARE(field(dialog)->placeholderText(), QStringLiteral("Research"));
        // Focus may arrive through the event loop, so it is polled, unlike the texts, which must
        // be right at once.
        QTRY_COMPARE(QApplication::focusWidget(), field(dialog));
    }

    void submit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("result");   // null: the dialog stays open
        QTest::addColumn<QString>("snackBar"); // empty: none shown

        // The result column is tested with isNull(), so a row that expects the dialog to stay open
        // needs QString(); "" would mean a dialog that closed with an empty name.
        QTest::newRow("plain name") << "Projects" << true << "Projects"
                                    << "";
        QTest::newRow("trimmed") << "  Side work 2  " << false << "Side work 2"
                                 << "";
        QTest::newRow("dots inside are fine") << "v1.2-final_x" << true << "v1.2-final_x"
                                              << "";
        // Nothing typed, or only blanks, is refused without any message.
        QTest::newRow("empty") << "" << true << QString() << "";
        QTest::newRow("only blanks") << "   " << false << QString() << "";
        // The message names the trimmed text, while the field must keep the blanks as they were
        // typed.
        QTest::newRow("special character")
            << " my@space " << true << QString() << "my@space contains special characters which are not allowed";
        QTest::newRow("path separator") << "a/b" << false << QString()
                                        << "a/b contains special characters which are not allowed";
        QTest::newRow("non-ASCII letter")
            << QStringLiteral("\u00fcber") << true << QString()
            << QStringLiteral("\u00fcber contains special characters which are not allowed");
        // Dots are allowed characters, as in "v1.2-final_x", so "." and ".." need a refusal of
        // their own, made after trimming.
        QTest::newRow("dot dot") << ".." << true << QString() << ".. cannot be used as a name";
        QTest::newRow("dot in blanks") << " . " << false << QString() << ". cannot be used as a name";
    }
    void submit()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        QFETCH(QString, result);
        QFETCH(QString, snackBar);

        InputDialog *dialog = openDialog();
        QSignalSpy finished(dialog, &InputDialog::finishedWith);
        QSignalSpy snacks(_files.get(), &FileManager::snackBarRequested);
        for (QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, field(dialog), Qt::Key_unknown, QString(c), Qt::NoModifier);
        if (byEnter)
            QTest::keyClick(field(dialog), Qt::Key_Return);
        else
            QTest::mouseClick(button(dialog, "okButton"), Qt::LeftButton);

        // Checked without waiting: by the time the key press or click returns, the dialog must
        // have decided and emitted.
        if (result.isNull()) {
            QCOMPARE(finished.count(), 0);
            QVERIFY(dialog->isOpen());
            QCOMPARE(field(dialog)->text(), typed); // kept for correcting
        } else {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.at(0).at(0).value<Result>(), Result(result));
            QVERIFY(!dialog->isOpen());
        }
        if (snackBar.isEmpty()) {
            QCOMPARE(snacks.count(), 0);
        } else {
            QCOMPARE(snacks.count(), 1);
            QCOMPARE(snacks.at(0).at(0).toString(), snackBar);
            QCOMPARE(snacks.at(0).at(1).toBool(), true);
        }
    }

    // A refusal must not use the dialog up: the same one takes a second try. The field is cleared
    // first because the refused text stays in it. The blank inside "good name" is allowed.
    void correctedNameIsAccepted()
    {
        InputDialog *dialog = openDialog();
        QSignalSpy finished(dialog, &InputDialog::finishedWith);
        QTest::keyClicks(field(dialog), QStringLiteral("bad*name"));
        QTest::keyClick(field(dialog), Qt::Key_Return);
        QCOMPARE(finished.count(), 0);
        field(dialog)->clear();
        QTest::keyClicks(field(dialog), QStringLiteral("good name"));
        QTest::keyClick(field(dialog), Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result(QStringLiteral("good name")));
    }

    void cancelAndEscapeYieldNone()
    {
        // Both ways run in the same window, one dialog after the other, each with a spy of its
        // own.
        for (bool escape : {false, true}) {
            InputDialog *dialog = openDialog();
            QSignalSpy finished(dialog, &InputDialog::finishedWith);
            QTest::keyClicks(field(dialog), QStringLiteral("Typed"));
            if (escape)
                QTest::keyClick(field(dialog), Qt::Key_Escape);
            else
                QTest::mouseClick(button(dialog, "cancelButton"), Qt::LeftButton);
            QCOMPARE(finished.count(), 1);
            // An empty optional, not an empty string: the text typed before cancelling must not
            // come through.
            QCOMPARE(finished.at(0).at(0).value<Result>(), Result());
        }
    }
};

QTEST_MAIN(TestInputDialog)
#include "tst_InputDialog.moc"
