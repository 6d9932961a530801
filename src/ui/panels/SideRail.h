#pragma once

#include "ui/panels/WorkspaceButton.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

// The list of workspace buttons on the side rail: the application folder's workspaces, then the
// imported ones, then the add button; 8 px apart, scrolling when they do not fit. It carries out
// what the buttons and their menus start: opening, renaming and deleting workspaces, setting
// and removing their pictures, creating and importing workspaces, while the file manager does
// the file work. Registered in the service locator while it exists; it rebuilds itself whenever
// the file manager's workspace list changes.
//
// Children by object name: "workspaceButton" (one per workspace), "addWorkspaceButton".
class SideRailButtonList : public QWidget {
    Q_OBJECT
public:
    // Starts the fingerprint comparison of a synced workspace, without being waited for.
    using WorkspaceComparison = std::function<void(const QString &workspaceName)>;

    explicit SideRailButtonList(QWidget *parent = nullptr);
    ~SideRailButtonList() override;

    static constexpr int kSpacing = 8;
    static inline const QString kImportTitle = QStringLiteral("Select a folder to import as workspace");
    static inline const QString kImageTitle = QStringLiteral("Select a workspace image");

    // The list position of the marked workspace; none when no button is marked.
    std::optional<int> activeIndex() const { return _activeIndex; }
    void setActiveIndex(std::optional<int> index);
    // Builds the buttons anew from the workspace list and the configuration.
    void rebuild();

    // The workspaces a rebuild shows: the application folder's (without ".config" unless
    // "showConfigFiles" is on), then the imported ones, in order.
    static QList<WorkspaceEntry> workspaceList();
    QList<WorkspaceEntry> entries() const { return _entries; }
    QList<WorkspaceButton *> buttons() const { return _buttons; }
    AddWorkspaceButton *addButton() const { return _addButton; }

    // What the buttons start. Failures reach the user as red snack bars. Each first lets an
    // editor with unsaved changes ask about them, and stops if the user keeps editing.
    void loadWorkSpaceContent(const WorkspaceEntry &entry);
    // Opens the workspace in the panels and marks its button; yields false when the open editor
    // kept its unsaved changes and nothing changed.
    QCoro::Task<bool> openWorkspace(WorkspaceEntry entry);
    // The same for a button the user chose, which then hands the keyboard to the tree.
    QCoro::Task<> openWorkspaceForUser(WorkspaceEntry entry);
    // Asks title with message (opening on "Cancel"), lets the editor save or keep what it holds of
    // the folder, then moves the workspace folder to the trash (asking again where there is none),
    // lets the panels go of it and rebuilds the rail. Refuses protected folders with a message.
    // Yields whether the folder was removed.
    QCoro::Task<bool> askAndDeleteWorkspaceFolder(QString folder, QString title, QString message);
    // Whether the configuration lists the workspace as kept in step with the server.
    static bool isSyncedWorkspace(const QString &name);
    static void forgetSyncedWorkspace(const QString &name);
    void showWorkspaceMenu(const WorkspaceEntry &entry, const QPoint &globalPosition);
    // Asks for the new name ("New folder name", prefilled), then renames.
    QCoro::Task<> askAndRenameWorkspace(WorkspaceEntry entry);
    QCoro::Task<> renameWorkSpace(WorkspaceEntry entry, QString newName);
    // Asks for confirmation (the dialog depends on whether the workspace is imported), then
    // removes it.
    QCoro::Task<> deleteWorkspace(WorkspaceEntry entry);
    QCoro::Task<> addWorkspaceImage(WorkspaceEntry entry);
    void removeWorkspaceImage(const WorkspaceEntry &entry);

    // The add button's choice dialog, and what its two tiles lead to.
    QCoro::Task<> showAddWorkspaceChoice();
    QCoro::Task<> showNewWorkspaceDialog();
    QCoro::Task<> addNewWorkspace(QString name);
    QCoro::Task<> importExistingFolder();
    // Adds the folder to the imported workspaces unless the list shows it already, and yields
    // its entry; none when the configuration could not be written (the user is told).
    std::optional<WorkspaceEntry> importFolder(const QString &folder);
    // The listed workspace that is path or holds it, the innermost one; none when no workspace does.
    std::optional<WorkspaceEntry> workspaceHolding(const QString &path) const;

    // The sync client's comparison; the default is none.
    void setWorkspaceComparison(WorkspaceComparison comparison) { _compareWorkspace = std::move(comparison); }

signals:
    // Fires after each rebuild, when the new buttons are in place.
    void rebuilt();
    // Fires when the marked workspace changes.
    void activeIndexChanged();

private:
    std::optional<WorkspaceEntry> _entryOf(const QString &cleanedFolder) const;
    // Puts the marker on the open workspace's place in a list made anew.
    void _followActiveWorkspace();
    // Deletes the folder through the file manager (to the trash, or for good if the user agrees
    // where there is none), then refreshes the list; yields whether it went.
    QCoro::Task<bool> _deleteWorkspaceFolder(QString folder);
    // Empties the panels that show something of the folder.
    void _releaseFolder(const QString &folder);
    void _showRefusal(const QString &folder, const QString &reason);
    void _showError(const QString &prefix, const std::exception &error);

    std::optional<int> _activeIndex;
    // The folder of the marked workspace, cleaned; empty when none is marked.
    QString _activeFolder;
    QList<WorkspaceEntry> _entries;
    QList<WorkspaceButton *> _buttons;
    AddWorkspaceButton *_addButton = nullptr;
    QScrollArea *_scroll;
    QWidget *_content;
    QVBoxLayout *_column;
    WorkspaceComparison _compareWorkspace;
};

// The settings button at the foot of the side rail.
//
// Children by object name: "settingsButton".
class BottomButtonList : public QWidget {
    Q_OBJECT
public:
    explicit BottomButtonList(QWidget *parent = nullptr);

    static constexpr int kIconSize = 24;

    // Opens the settings as a modal dialog over the window.
    void openSettings();

private:
    SideRailIconButton *_settings;
};

// The narrow strip at the window's left edge: 60 px wide with 8 px of space on its left and
// bottom; workspace buttons above, the settings button below.
class SideRail : public QWidget {
    Q_OBJECT
public:
    explicit SideRail(QWidget *parent = nullptr);

    static constexpr int kWidth = 60;
    static constexpr int kLeftSpace = 8;
    static constexpr int kBottomSpace = 8;

    SideRailButtonList *buttonList() const { return _list; }
    BottomButtonList *bottomButtons() const { return _bottom; }

private:
    SideRailButtonList *_list;
    BottomButtonList *_bottom;
};
