#pragma once

#include "ui/widgets/ModalDialog.h"

#include <QStringList>
#include <optional>

class QComboBox;
class QLineEdit;

// What "Create" asks for: a theme named name, copied from baseTheme.
struct NewThemeRequest {
    QString name;
    QString baseTheme;
};

// Asks for a new theme's name and the theme it starts from ("Dark" chosen first). A name that
// would leave the themes folder, or that an existing theme has (letter case aside), is refused
// on "Create" with a red snack bar and the dialog stays open; an empty name does nothing.
//
// Children by object name: "titleLabel", "nameField", "baseThemeBox", "cancelButton",
// "createButton".
class CreateThemeDialog : public ModalDialog {
    Q_OBJECT
public:
    CreateThemeDialog(QWidget *parent, const QStringList &themes);
    ~CreateThemeDialog() override;

    // Why a trimmed, non-empty name is refused; empty when it may be used.
    static QString refusalFor(const QString &name, const QStringList &themes);

signals:
    // Fires once when the dialog closes: the request, or none for "Cancel", Escape or a click
    // outside.
    void finishedWith(const std::optional<NewThemeRequest> &request);

protected:
    void emitNoResult() override;

private:
    void _submit();

    QStringList _themes;
    QLineEdit *_name;
    QComboBox *_base;
};
