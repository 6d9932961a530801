#pragma once

#include "ui/panels/RailPanels.h"
#include "ui/panels/WorkspaceButton.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class WorkspaceActions;
class WorkspaceRegistry;

// The list of workspace buttons on the side rail: the registry's workspaces, then the add
// button; 8 px apart, scrolling when they do not fit. It opens the workspace a button chooses,
// shows a button's menu and the add button's choice, and hands renames, deletes and pictures
// to its WorkspaceActions. Registered in the service locator while it exists; it rebuilds
// itself whenever the registry's list changes.
//
// Children by object name: "workspaceButton" (one per workspace), "addWorkspaceButton".
class SideRailButtonList : public QWidget {
    Q_OBJECT
public:
    // Starts the fingerprint comparison of a synced workspace, without being waited for.
    using WorkspaceComparison = std::function<void(const QString &workspaceName)>;

    explicit SideRailButtonList(WorkspaceRegistry &workspaces, QWidget *parent = nullptr);
    ~SideRailButtonList() override;

    static constexpr int kSpacing = 8;
    static inline const QString kImportTitle = QStringLiteral("Select a folder to import as workspace");
    static inline const QString kImageTitle = QStringLiteral("Select a workspace image");

    WorkspaceRegistry &workspaces() const { return _workspaces; }
    // The panels the workspaces open in; the root view sets them right after making them,
    // before any workspace can be opened.
    void setPanels(RailPanels panels) { _panels = panels; }
    const RailPanels &panels() const { return *_panels; }
    WorkspaceActions &actions() const { return *_actions; }

    // The list position of the marked workspace; none when no button is marked.
    std::optional<int> activeIndex() const { return _activeIndex; }
    void setActiveIndex(std::optional<int> index);
    // Builds the buttons anew from the registry's list.
    void rebuild();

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
    void showWorkspaceMenu(const WorkspaceEntry &entry, const QPoint &globalPosition);

    // The add button's choice dialog, and what its two tiles lead to.
    QCoro::Task<> showAddWorkspaceChoice();
    QCoro::Task<> showNewWorkspaceDialog();
    QCoro::Task<> addNewWorkspace(QString name);
    QCoro::Task<> importExistingFolder();
    // Adds the folder to the imported workspaces unless the list shows it already, and yields
    // its entry; none when the configuration could not be written (the user is told).
    std::optional<WorkspaceEntry> importFolder(const QString &folder);

    // The sync client's comparison; the default is none.
    void setWorkspaceComparison(WorkspaceComparison comparison) { _compareWorkspace = std::move(comparison); }

    // Shows a failure to the user as a red snack bar, after prefix.
    void showError(const QString &prefix, const std::exception &error) const;

signals:
    // Fires after each rebuild, when the new buttons are in place.
    void rebuilt();
    // Fires when the marked workspace changes.
    void activeIndexChanged();

private:
    std::optional<WorkspaceEntry> _entryOf(const QString &cleanedFolder) const;
    // Puts the marker on the open workspace's place in a list made anew.
    void _followActiveWorkspace();

    WorkspaceRegistry &_workspaces;
    std::optional<RailPanels> _panels;
    WorkspaceActions *_actions;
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
