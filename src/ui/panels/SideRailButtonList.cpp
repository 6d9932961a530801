#include "SideRailButtonList.h"

#include "core/storage/WorkspaceRegistry.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/PathRelations.h"
#include "core/util/ServiceLocator.h"
#include "ui/panels/SideRail.h"
#include "ui/panels/SideRailDialogs.h"
#include "ui/panels/WorkspaceActions.h"
#include "ui/widgets/ContextMenu.h"
#include "ui/widgets/FilePicker.h"
#include "ui/widgets/Guarded.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

SideRailButtonList::SideRailButtonList(WorkspaceRegistry &workspaces, QWidget *parent)
    : QWidget(parent), _workspaces(workspaces), _actions(new WorkspaceActions(*this)), _scroll(new QScrollArea(this)),
      _content(new QWidget), _column(new QVBoxLayout(_content)),
      // No sync client exists yet: opening a synced workspace starts no comparison until one
      // is set here.
      _compareWorkspace([](const QString &) {})
{
    setObjectName(QStringLiteral("sideRailButtonList"));

    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(kSpacing);
    _column->setAlignment(Qt::AlignTop);
    _content->setObjectName(QStringLiteral("sideRailButtons"));

    _scroll->setObjectName(QStringLiteral("sideRailScroll"));
    _scroll->setWidget(_content);
    // The rail is see-through, over the theme's picture too. The scroll area fills its widget
    // with the window colour, and polishing by the application's style sheet does so again at
    // every theme change: a style sheet of its own keeps it transparent.
    _content->setStyleSheet(QStringLiteral("#sideRailButtons { background: transparent; }"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rail is too narrow for a bar; the wheel and the keyboard scroll it.
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);

    connect(&_workspaces, &WorkspaceRegistry::changed, this, &SideRailButtonList::rebuild);
    serviceLocator().registerInstance<SideRailButtonList>(this);
    rebuild();
}

SideRailButtonList::~SideRailButtonList()
{
    serviceLocator().unregister<SideRailButtonList>(this);
}

void SideRailButtonList::setActiveIndex(std::optional<int> index)
{
    const bool changed = _activeIndex != index;
    _activeIndex = index;
    _activeFolder = index && *index >= 0 && *index < _entries.size() ? cleanFolder(_entries.at(*index).folder) : QString();
    for (WorkspaceButton *button : std::as_const(_buttons))
        button->setActive(index && button->index() == *index);
    if (changed)
        emit activeIndexChanged();
}

void SideRailButtonList::rebuild()
{
    // Old buttons may be inside one of their own handlers: take them out now, delete them later.
    for (WorkspaceButton *button : std::as_const(_buttons)) {
        // Hiding a focused widget would pass the focus on as if Tab had been pressed.
        if (button->hasFocus())
            button->clearFocus();
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    _buttons.clear();
    if (_addButton) {
        QWidget *row = _addButton->parentWidget();
        if (_addButton->hasFocus())
            _addButton->clearFocus();
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
        _addButton = nullptr;
    }
    while (QLayoutItem *item = _column->takeAt(0))
        delete item;

    _entries = _workspaces.list();
    _followActiveWorkspace();
    for (const WorkspaceEntry &entry : std::as_const(_entries)) {
        auto *button = new WorkspaceButton(entry, this, _content);
        button->setActive(_activeIndex && entry.index == *_activeIndex);
        _column->addWidget(button);
        _buttons.append(button);
    }

    auto *addRow = new QWidget(_content);
    auto *addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(SideRail::kLeftSpace, 0, 0, 0);
    addLayout->setSpacing(0);
    _addButton = new AddWorkspaceButton(this, addRow);
    addLayout->addWidget(_addButton, 0, Qt::AlignHCenter);
    _column->addWidget(addRow);

    emit rebuilt();
}

void SideRailButtonList::_followActiveWorkspace()
{
    if (!_activeIndex)
        return;
    // Workspaces before it may have come or gone, or it was renamed: the marker stays on the
    // workspace that is open, at whatever place the list now gives it.
    const QString shown = panels().openWorkspace();
    const QString open = shown.isEmpty() ? _activeFolder : cleanFolder(shown);
    const std::optional<WorkspaceEntry> entry = _entryOf(open);
    const std::optional<int> index = entry ? std::optional<int>(entry->index) : std::nullopt;
    const bool changed = index != _activeIndex;
    _activeIndex = index;
    _activeFolder = entry ? open : QString();
    if (changed)
        emit activeIndexChanged();
}

void SideRailButtonList::loadWorkSpaceContent(const WorkspaceEntry &entry)
{
    runDetached(openWorkspaceForUser(entry), QStringLiteral("Side rail: open workspace"));
}

QCoro::Task<> SideRailButtonList::openWorkspaceForUser(WorkspaceEntry entry)
{
    // Chosen by click or key, the workspace takes the keyboard: the tree is where work goes on.
    QCoro::Task<bool> opening = openWorkspace(std::move(entry));
    const bool opened = co_await guarded(this, opening);
    if (opened)
        panels().focusTree();
}

QCoro::Task<bool> SideRailButtonList::openWorkspace(WorkspaceEntry entry)
{
    QCoro::Task<bool> asking = panels().editorLetsGo();
    const bool editorGone = co_await guarded(this, asking);
    if (!editorGone)
        co_return false;
    if (_workspaces.isSynced(entry.name) && _compareWorkspace)
        _compareWorkspace(entry.name);
    panels().show(entry.folder);
    setActiveIndex(entry.index);
    co_return true;
}

void SideRailButtonList::showWorkspaceMenu(const WorkspaceEntry &entry, const QPoint &globalPosition)
{
    QPointer<SideRailButtonList> self = this;
    const auto run = [self, entry](QCoro::Task<> (WorkspaceActions::*operation)(WorkspaceEntry), const char *what) {
        return [self, entry, operation, what] {
            if (self)
                runDetached((self->actions().*operation)(entry), QStringLiteral("Side rail: ") + QLatin1String(what));
        };
    };
    QList<ContextMenuItem> items;
    // The application's own settings folder, shown when "showConfigFiles" is on, is never
    // offered for deleting or renaming.
    if (!_workspaces.isSettingsFolder(entry)) {
        items << ContextMenuItem{QStringLiteral("Delete"), run(&WorkspaceActions::deleteWorkspace, "delete workspace")}
              << ContextMenuItem{QStringLiteral("Rename"),
                                 run(&WorkspaceActions::askAndRenameWorkspace, "rename workspace")}
              << ContextMenuDivider();
    }
    items << QList<ContextMenuItem>{
        {QStringLiteral("Add Image"), run(&WorkspaceActions::addWorkspaceImage, "add workspace image")},
        {QStringLiteral("Remove Image"),
         [self, entry] {
             if (self)
                 self->actions().removeWorkspaceImage(entry);
         }},
    };
    // Only a workspace kept in step with the server can be synced.
    ContextMenuItem sync{QStringLiteral("Sync"), {}};
    if (_compareWorkspace && _workspaces.isSynced(entry.name))
        sync.action = [self, entry] {
            if (self && self->_compareWorkspace)
                self->_compareWorkspace(entry.name);
        };
    items << sync;
    QWidget *asking = this;
    for (WorkspaceButton *button : std::as_const(_buttons)) {
        if (button->index() == entry.index)
            asking = button;
    }
    ContextMenu::show(asking, globalPosition, items);
}

QCoro::Task<> SideRailButtonList::showAddWorkspaceChoice()
{
    QCoro::Task<std::optional<AddWorkspaceDialog::Choice>> question =
        openAndWait(new AddWorkspaceDialog(this), &AddWorkspaceDialog::finishedWith);
    const std::optional<AddWorkspaceDialog::Choice> choice = co_await guarded(this, question);
    if (!choice)
        co_return;
    QCoro::Task<> adding =
        *choice == AddWorkspaceDialog::Choice::newWorkspace ? showNewWorkspaceDialog() : importExistingFolder();
    co_await guarded(this, adding);
}

QCoro::Task<> SideRailButtonList::showNewWorkspaceDialog()
{
    QCoro::Task<std::optional<QString>> question =
        openAndWait(new NewWorkspaceDialog(this), &NewWorkspaceDialog::finishedWith);
    const std::optional<QString> name = co_await guarded(this, question);
    if (!name)
        co_return;
    QCoro::Task<> adding = addNewWorkspace(*name);
    co_await guarded(this, adding);
}

QCoro::Task<> SideRailButtonList::addNewWorkspace(QString name)
{
    QString folder;
    try {
        QCoro::Task<QString> creating = _workspaces.create(name);
        folder = co_await guarded(this, creating);
    } catch (const std::exception &error) {
        showError(QStringLiteral("Error creating workspace: "), error);
        co_return;
    }
    // Opened as its button would open it: the file of the previous workspace closes (asking
    // about unsaved typing first) and the marker moves to the new one.
    const std::optional<WorkspaceEntry> entry = _entryOf(cleanFolder(folder));
    if (!entry)
        co_return;
    QCoro::Task<> opening = openWorkspaceForUser(*entry);
    co_await guarded(this, opening);
}

QCoro::Task<> SideRailButtonList::importExistingFolder()
{
    QCoro::Task<QString> picking = pickFolder(this, kImportTitle);
    const QString chosen = co_await guarded(this, picking);
    if (chosen.isEmpty())
        co_return;
    importFolder(chosen);
}

std::optional<WorkspaceEntry> SideRailButtonList::importFolder(const QString &folder)
{
    try {
        return _workspaces.import(folder);
    } catch (const std::exception &error) {
        showError(QStringLiteral("Error importing folder: "), error);
        return std::nullopt;
    }
}

std::optional<WorkspaceEntry> SideRailButtonList::_entryOf(const QString &folder) const
{
    for (const WorkspaceEntry &entry : std::as_const(_entries)) {
        if (cleanFolder(entry.folder) == folder)
            return entry;
    }
    return std::nullopt;
}

void SideRailButtonList::showError(const QString &prefix, const std::exception &error) const
{
    _workspaces.files().showSnackBar(prefix + errorText(error), true);
}
