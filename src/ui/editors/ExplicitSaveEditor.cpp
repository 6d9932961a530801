#include "ExplicitSaveEditor.h"

#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/UnsavedChangesDialog.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent>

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

QCoro::Task<QString> ExplicitSaveEditor::writeInBackground(QString path, QByteArray content)
{
    QFuture<QString> writing = QtConcurrent::run([path, content]() -> QString {
        try {
            writeFileAtomically(path, content);
            return {};
        } catch (const std::exception &error) {
            return errorText(error);
        }
    });
    const QString error = co_await writing;
    if (!error.isEmpty())
        logLine(QStringLiteral("Error saving file: ") + error);
    co_return error;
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
