#pragma once

#include "ui/widgets/ModalDialog.h"

#include <QAbstractButton>
#include <optional>

class QCheckBox;
class QLineEdit;

// One of the two large tiles of the add-workspace choice: a 48 px icon above its label on a
// rounded, outlined 120 x 120 px tile.
class WorkspaceChoiceTile : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceChoiceTile(const QString &iconName, const QString &label, QWidget *parent = nullptr);

    static constexpr int kSize = 120;
    static constexpr int kIconSize = 48;

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString _iconName;
    bool _hovered = false;
};

// Asks how to add a workspace: make a new one in the application folder, or import a folder
// from anywhere.
//
// Children by object name: "titleLabel", "newWorkspaceTile", "importFolderTile".
class AddWorkspaceDialog : public ModalDialog {
    Q_OBJECT
public:
    enum class Choice { newWorkspace, importFolder };

    explicit AddWorkspaceDialog(QWidget *parent);
    ~AddWorkspaceDialog() override;

    static constexpr int kCardWidth = 300;

signals:
    // Fires once when the dialog closes: the chosen tile, or none when dismissed.
    void finishedWith(const std::optional<AddWorkspaceDialog::Choice> &choice);

protected:
    void emitNoResult() override;
};

// Asks for the name of a new workspace. "Create" closes it with the trimmed name; an empty
// name keeps it open.
//
// Children by object name: "titleLabel", "nameField", "cancelButton", "createButton".
class NewWorkspaceDialog : public ModalDialog {
    Q_OBJECT
public:
    explicit NewWorkspaceDialog(QWidget *parent);
    ~NewWorkspaceDialog() override;

signals:
    // Fires once when the dialog closes: the trimmed name, or none for Cancel or a dismissal.
    void finishedWith(const std::optional<QString> &name);

protected:
    void emitNoResult() override;

private:
    void _submit();

    QLineEdit *_field;
};

// Confirms removing an imported workspace from the list, optionally with its folder (which then
// goes to the trash, as a note under the ticked box says). It opens on "Cancel".
//
// Children by object name: "titleLabel", "messageLabel", "deleteFolderCheckBox",
// "deleteFolderNote", "cancelButton", "deleteButton".
class DeleteWorkspaceDialog : public ModalDialog {
    Q_OBJECT
public:
    explicit DeleteWorkspaceDialog(QWidget *parent);
    ~DeleteWorkspaceDialog() override;

signals:
    // Fires once when the dialog closes: on "Delete", whether the folder is to be deleted too;
    // none for Cancel or a dismissal.
    void finishedWith(const std::optional<bool> &deleteFolder);

protected:
    void emitNoResult() override;

private:
    QCheckBox *_deleteFolder;
};
