#pragma once

#include "widgets/ModalDialog.h"

#include <optional>

// Asks a yes/no question, such as whether to delete an entry.
//
// Children by object name: "titleLabel", "cancelButton", "yesButton".
class BoolDialog : public ModalDialog {
    Q_OBJECT
public:
    BoolDialog(QWidget *parent, const QString &title);
    ~BoolDialog() override;

    // Builds the dialog over parent's window, opens it and yields its answer.
    static QCoro::Task<std::optional<bool>> ask(QWidget *parent, const QString &title);

signals:
    // Fires once when the dialog closes: true for "Yes", false for "Cancel", none for Escape
    // or a click outside.
    void finishedWith(std::optional<bool> answer);

protected:
    void emitNoResult() override;
};
