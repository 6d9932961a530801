#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

// The program's file and folder pickers as a user meets them: Qt's own dialog (the one the
// offscreen platform gives), a window of its own, driven through its file-name field.

// The picker shown now; nullptr when none is.
inline QFileDialog *visibleFileDialog()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The picker once it is shown; nullptr when none came.
inline QFileDialog *shownFileDialog()
{
    (void)QTest::qWaitFor([] { return visibleFileDialog() != nullptr; });
    return visibleFileDialog();
}

// Types path into the picker's file-name field and presses Enter. The path must exist: the
// dialog answers a missing one with a message box of its own.
inline bool chooseInFileDialog(QFileDialog *dialog, const QString &path)
{
    auto *field = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!field)
        return false;
    // Typed where the user types: into the active dialog's focused field. (The dialog writes the
    // names it matches in its list into the field while the field is without focus.)
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog))
        return false;
    field->setFocus(Qt::OtherFocusReason);
    if (!QTest::qWaitFor([field] { return field->hasFocus(); }))
        return false;
    QTest::keyClicks(field, path);
    QTest::keyClick(field, Qt::Key_Return);
    return true;
}

// Closes the picker with Escape, as the user cancels it.
inline bool cancelFileDialog(QFileDialog *dialog)
{
    if (!dialog)
        return false;
    QTest::keyClick(dialog, Qt::Key_Escape);
    return true;
}
