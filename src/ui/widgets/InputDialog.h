#pragma once

#include "ui/widgets/ModalDialog.h"

#include <optional>

class QLineEdit;

// Asks for a new workspace name. A name with special characters, or one that would leave its
// folder, is refused on submit with a red snack bar and the dialog stays open.
//
// Children by object name: "titleLabel", "nameField", "cancelButton", "okButton".
class InputDialog : public ModalDialog {
    Q_OBJECT
public:
    // hint: shown in the empty field. initialText: the field's first text (empty by default).
    InputDialog(QWidget *parent, const QString &title, const QString &hint, const QString &initialText = {});
    ~InputDialog() override;

    // Builds the dialog over parent's window, opens it and yields its result.
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, const QString &title, const QString &hint);

    // The snack-bar texts for a refused name.
    static QString specialCharactersMessage(const QString &name);
    static QString unusableNameMessage(const QString &name);

signals:
    // Fires once when the dialog closes: the trimmed name, or none for Cancel, Escape or a
    // click outside.
    void finishedWith(const std::optional<QString> &name);

protected:
    void emitNoResult() override;

private:
    void _submit();

    QLineEdit *_field = nullptr;
};
