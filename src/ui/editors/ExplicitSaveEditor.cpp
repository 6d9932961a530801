/*
 * Settles what becomes of unsaved typing when an editor goes. maybeClose() is for an owner that
 * can wait: it asks, then saves, drops the typing or stays. writeUnaskedChanges() is for a
 * destructor, which cannot await a task, so it starts the write and blocks until the disk thread
 * is done. Both first consult needsAskingBeforeClose(), so a discard chosen in the one is
 * respected by the other.
 */
#include "ExplicitSaveEditor.h"

#include "core/util/AtomicFile.h"
#include "core/util/Detached.h"
#include "core/util/WorkerThread.h"
#include "ui/editors/SaveFailure.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/UnsavedChangesDialog.h"

#include <QFileInfo>

bool ExplicitSaveEditor::needsAskingBeforeClose() const
{
    return hasUnsavedChanges() && !_discarded && QFileInfo::exists(editedFile());
}

QCoro::Task<bool> ExplicitSaveEditor::maybeClose()
{
    if (!needsAskingBeforeClose())
        co_return true;
    const UnsavedQuestion question = _question ? _question : UnsavedQuestion(&ExplicitSaveEditor::askWithDialog);
    QCoro::Task<CloseChoice> asking = question(editorWidget(), QFileInfo(editedFile()).fileName());
    const CloseChoice choice = co_await guarded(editorWidget(), asking);
    switch (choice) {
    case CloseChoice::save: {
        QCoro::Task<bool> saving = saveChanges();
        co_return co_await guarded(editorWidget(), saving);
    }
    case CloseChoice::discard:
        // Keeps the later writeUnaskedChanges() from writing the typing the user just gave up; it
        // holds until forgetDiscard().
        _discarded = true;
        co_return true;
    case CloseChoice::cancel:
        break;
    }
    co_return false;
}

QCoro::Task<ExplicitSaveEditor::CloseChoice> ExplicitSaveEditor::askWithDialog(QWidget *editor, const QString &fileName)
{
    return UnsavedChangesDialog::ask(editor, QStringLiteral("Save changes to \"%1\" before closing it?").arg(fileName));
}

// The parameters are values because the coroutine keeps them while the write runs, when the
// caller's own strings may be gone.
QCoro::Task<> ExplicitSaveEditor::writeInBackground(QString path, QByteArray content)
{
    QCoro::Task<> writing = onDiskThread(&writeFileAtomically, path, content);
    co_await writing;
}

namespace {
// The save of an editor that is going: nobody is left to tell but the console.
QCoro::Task<> writeOnClose(QString path, QByteArray content)
{
    try {
        QCoro::Task<> writing = onDiskThread(&writeFileAtomically, path, content);
        co_await writing;
    } catch (const std::exception &error) {
        // Caught here because the task runs detached, with no caller to receive the exception.
        reportSaveFailure(error);
    }
}
} // namespace

// Call this from the destructor of the class that implements hasUnsavedChanges() and editedFile();
// by the time this base is destroyed those overrides are gone.
void ExplicitSaveEditor::writeUnaskedChanges(const QByteArray &content) const
{
    if (!needsAskingBeforeClose())
        return;
    // After any save still under way, and waited for: the typing is on disk once the editor has
    // gone.
    runDetached(writeOnClose(editedFile(), content), QStringLiteral("the save of an editor that went"));
    waitForDiskThread();
}
