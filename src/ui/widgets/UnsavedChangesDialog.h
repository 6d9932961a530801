#pragma once

#include "ui/widgets/ModalDialog.h"

// Asks what to do with unsaved work before it is left: "Cancel" (keep working), "Discard" or
// "Save". It opens on "Save", so Enter keeps the work, or on the answer the caller names as the
// one that keeps everything; Escape or a click beside the card cancels.
//
// Children by object name: "titleLabel", "messageLabel" (with a message), "cancelButton",
// "discardButton", "saveButton".
class UnsavedChangesDialog : public ModalDialog {
    Q_OBJECT
public:
    enum class Choice { save, discard, cancel };

    UnsavedChangesDialog(QWidget *parent, const QString &title, const QString &message = {},
                         Choice focused = Choice::save);
    ~UnsavedChangesDialog() override;

    // Builds the dialog over parent's window, opens it and yields the answer.
    static QCoro::Task<Choice> ask(QWidget *parent, const QString &title, const QString &message = {},
                                   Choice focused = Choice::save);

signals:
    // Fires once when the dialog closes.
    void finishedWith(UnsavedChangesDialog::Choice choice);

protected:
    void emitNoResult() override;

private:
    void _answer(Choice choice);
};
