#pragma once

#include "ui/widgets/ModalDialog.h"

#include <optional>

// Asks a yes/no question, such as whether to delete an entry, optionally with a line saying
// what "Yes" does; the "Yes" button may carry the action's own word ("Delete"). It opens on "Cancel": Enter and Escape keep things as they are, and "Yes" is
// clicked or reached with Tab.
//
// Children by object name: "titleLabel", "messageLabel" (with a message), "cancelButton",
// "yesButton".
class BoolDialog : public ModalDialog {
    Q_OBJECT
public:
    BoolDialog(QWidget *parent, const QString &title, const QString &message = {},
               const QString &yesLabel = QStringLiteral("Yes"));
    ~BoolDialog() override;

    // Builds the dialog over parent's window, opens it and yields its answer.
    static QCoro::Task<std::optional<bool>> ask(QWidget *parent, const QString &title, const QString &message = {},
                                                const QString &yesLabel = QStringLiteral("Yes"));

signals:
    // Fires once when the dialog closes: true for "Yes" (whatever its label), false for "Cancel", none for Escape
    // or a click outside.
    void finishedWith(std::optional<bool> answer);

protected:
    void emitNoResult() override;
};
