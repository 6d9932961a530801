/*
 * Builds a dialog of three buttons and reports the outcome through one finishedWith signal. The
 * buttons and a dismissal both reach _answer, whose call of finish lets out the first result and
 * drops later ones. ask creates the dialog, opens it and yields the choice to a coroutine.
 */
#include "UnsavedChangesDialog.h"

#include <QPushButton>

UnsavedChangesDialog::UnsavedChangesDialog(QWidget *parent, const QString &title, const QString &message,
                                           Choice focused)
    : ModalDialog(parent, Corners::bevelled)
{
    setObjectName(QStringLiteral("unsavedChangesDialog"));
    addTitle(title);
    if (!message.isEmpty())
        addMessage(message);
    auto *cancel = makeRaisedButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto *discard = makeRaisedButton(QStringLiteral("Discard"), QStringLiteral("discardButton"));
    auto *save = makeRaisedButton(QStringLiteral("Save"), QStringLiteral("saveButton"));
    addButtonRow({cancel, discard, save});
    connect(cancel, &QPushButton::clicked, this, [this] { _answer(Choice::cancel); });
    connect(discard, &QPushButton::clicked, this, [this] { _answer(Choice::discard); });
    connect(save, &QPushButton::clicked, this, [this] { _answer(Choice::save); });
    setPreferredCardWidth(400);
    setInitialFocus(focused == Choice::cancel ? cancel : focused == Choice::discard ? discard : save);
}

// Called from this destructor because the base one can no longer reach this class's emitNoResult;
// a dialog destroyed while open yields cancel.
UnsavedChangesDialog::~UnsavedChangesDialog() { finishIfOpen(); }

QCoro::Task<UnsavedChangesDialog::Choice> UnsavedChangesDialog::ask(QWidget *parent, const QString &title,
                                                                    const QString &message, Choice focused)
{
    // No pointer to the dialog is kept here: by default it deletes itself once its result is out.
    return openAndWait(new UnsavedChangesDialog(parent, title, message, focused), &UnsavedChangesDialog::finishedWith);
}

void UnsavedChangesDialog::emitNoResult() { _answer(Choice::cancel); }

void UnsavedChangesDialog::_answer(Choice choice)
{
    finish([this, choice] { emit finishedWith(choice); });
}
