#pragma once

#include "ui/widgets/ModalDialog.h"

#include <optional>

class QListWidget;

// Asks for a folder of the workspace to move an entry to: a list of the workspace's folders
// (the workspace itself first, shown by its name, then the others by their path inside it).
// Enter or a double click on a folder, or "Move", chooses it.
//
// Children by object name: "titleLabel", "folderList", "cancelButton", "moveButton".
class FolderChoiceDialog : public ModalDialog {
    Q_OBJECT
public:
    // folders: full paths, the workspace first.
    FolderChoiceDialog(QWidget *parent, const QString &title, const QString &workspace, const QStringList &folders);
    ~FolderChoiceDialog() override;

    // The workspace and every folder below it, hidden ".config" folders left out, sorted by
    // path; entry (when a folder) and what lies inside it are left out too, since nothing
    // moves into itself. Lists the disk: call it off the UI thread.
    static QStringList targetFolders(const QString &workspace, const QString &entry);

    // Lists the targets off the UI thread, then builds the dialog over parent's window, opens it
    // and yields the chosen folder's full path.
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, QString title, QString workspace, QString entry);

signals:
    // Fires once when the dialog closes: the chosen folder, or none for Cancel, Escape or a click
    // outside.
    void finishedWith(const std::optional<QString> &folder);

protected:
    void emitNoResult() override;

private:
    void _choose();

    QListWidget *_list;
};
