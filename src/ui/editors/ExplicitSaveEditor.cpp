#include "ExplicitSaveEditor.h"

#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/Log.h"
#include "widgets/ModalDialog.h"

#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

namespace {
using CloseChoice = ExplicitSaveEditor::CloseChoice;

// Asks what to do with unsaved changes before the editor is replaced.
class UnsavedChangesDialog : public ModalDialog {
    Q_OBJECT
public:
    UnsavedChangesDialog(QWidget *parent, const QString &fileName) : ModalDialog(parent, Corners::bevelled)
    {
        setObjectName(QStringLiteral("unsavedChangesDialog"));
        addTitle(QStringLiteral("Save changes to \"%1\" before closing it?").arg(fileName));
        auto *cancel = makeRaisedButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
        auto *discard = makeRaisedButton(QStringLiteral("Discard"), QStringLiteral("discardButton"));
        auto *save = makeRaisedButton(QStringLiteral("Save"), QStringLiteral("saveButton"));
        addButtonRow({cancel, discard, save});
        connect(cancel, &QPushButton::clicked, this, [this] { answer(CloseChoice::cancel); });
        connect(discard, &QPushButton::clicked, this, [this] { answer(CloseChoice::discard); });
        connect(save, &QPushButton::clicked, this, [this] { answer(CloseChoice::save); });
        setPreferredCardWidth(400);
        // Enter keeps the work; Escape or a click beside the card cancels.
        setInitialFocus(save);
    }
    ~UnsavedChangesDialog() override { finishIfOpen(); }

signals:
    // Fires once when the dialog closes.
    void finishedWith(ExplicitSaveEditor::CloseChoice choice);

protected:
    void emitNoResult() override { answer(CloseChoice::cancel); }

private:
    void answer(CloseChoice choice)
    {
        finish([this, choice] { emit finishedWith(choice); });
    }
};
} // namespace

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
    return openAndWait(new UnsavedChangesDialog(editor, fileName), &UnsavedChangesDialog::finishedWith);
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

#include "ExplicitSaveEditor.moc"
