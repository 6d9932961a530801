#include "ExplicitSaveEditor.h"

#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/Log.h"
#include "widgets/UnsavedChangesDialog.h"

#include <QFileInfo>
#include <QPointer>

bool ExplicitSaveEditor::needsAskingBeforeClose() const
{
    return hasUnsavedChanges() && !_discarded && QFileInfo::exists(editedFile());
}

QCoro::Task<bool> ExplicitSaveEditor::maybeClose()
{
    if (!needsAskingBeforeClose())
        co_return true;
    QPointer<QWidget> alive(editorWidget());
    const UnsavedQuestion question = _question ? _question : UnsavedQuestion(&ExplicitSaveEditor::askWithDialog);
    const CloseChoice choice = co_await question(editorWidget(), QFileInfo(editedFile()).fileName());
    if (!alive)
        co_return true;
    switch (choice) {
    case CloseChoice::save:
        co_return co_await saveChanges();
    case CloseChoice::discard:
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

void ExplicitSaveEditor::writeUnaskedChanges(const QByteArray &content) const
{
    if (!needsAskingBeforeClose())
        return;
    try {
        writeFileAtomically(editedFile(), content);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error saving file: ") + errorText(error));
    }
}
