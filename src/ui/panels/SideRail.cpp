#include "SideRail.h"

#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/SideRailDialogs.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/settings/SettingsView.h"
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/storage/WorkspaceNames.h"
#include "core/util/Detached.h"
#include "core/util/PathRelations.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/ServiceLocator.h"
#include "core/util/WorkerThread.h"
#include "ui/widgets/BoolDialog.h"
#include "ui/widgets/ContextMenu.h"
#include "ui/widgets/DeleteQuestion.h"
#include "ui/widgets/FilePicker.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/InputDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
const QString kConfigFolderName = QStringLiteral(".config");
const QString kWorkspaceToTrashMessage =
    QStringLiteral("The workspace folder and everything in it will be moved to the trash.");

// The application folder's own ".config", listed as a workspace when "showConfigFiles" is on.
bool isSettingsFolder(const WorkspaceEntry &entry)
{
    const FileManager *files = serviceLocator().get<FileManager>();
    return !entry.isImported() && entry.name == kConfigFolderName && files &&
           cleanFolder(entry.folder) == cleanFolder(files->appFolder() + u'/' + kConfigFolderName);
}

// Whether deleting folder touches what a panel shows at shown: the same folder, one inside the
// other either way.
bool touches(const QString &folder, const QString &shown)
{
    return !shown.isEmpty() && (isSameOrInside(shown, folder) || isSameOrInside(folder, shown));
}

template <typename T> T *panel() { return serviceLocator().get<T>(); }

// Lets the open editor settle its unsaved changes before the content panel is emptied: false
// when the user chose to keep editing.
QCoro::Task<bool> editorLetsGo()
{
    auto *content = panel<ContentPanel>();
    if (!content)
        co_return true;
    // A panel gone meanwhile holds no editor to wait for.
    QCoro::Task<bool> asking = unlessGone(content->askToCloseView(), true);
    co_return co_await asking;
}

// The same before folder is renamed or deleted, asked only when that empties the content panel:
// it shows a file of the folder, or the workspace panel shows something of it.
QCoro::Task<bool> editorLetsGoFrom(QString folder)
{
    auto *workspace = panel<WorkspacePanel>();
    auto *content = panel<ContentPanel>();
    const bool goes = content && ((workspace && touches(folder, workspace->currentWorkspace())) ||
                                  (!content->currentFile().isEmpty() && isSameOrInside(content->currentFile(), folder)));
    if (!goes)
        co_return true;
    co_return co_await editorLetsGo();
}

// Deletes a workspace folder off the UI thread, then lets the views go of it: they hold on to
// the folder until it is gone, and a refusal leaves them as they were.
QCoro::Task<> deleteThenRelease(FileManager *files, QString folder, FileManager::Removal removal,
                                std::function<void()> release)
{
    QCoro::Task<> deleting = files->deleteWorkspaceFolder(folder, removal);
    co_await deleting;
    release();
}

// Reads chosen off the UI thread; throws why it cannot be a workspace's picture.
QCoro::Task<> requireReadableImage(QString chosen)
{
    const auto read = [chosen] {
        QImageReader reader(chosen);
        reader.setDecideFormatFromContent(true);
        if (reader.read().isNull())
            throw NimbrelError(reader.errorString());
    };
    QCoro::Task<> reading = onWorkerThread(read);
    co_await reading;
}
} // namespace

SideRailButtonList::SideRailButtonList(QWidget *parent)
    : QWidget(parent), _scroll(new QScrollArea(this)), _content(new QWidget), _column(new QVBoxLayout(_content)),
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

    if (FileManager *files = serviceLocator().get<FileManager>())
        connect(files, &FileManager::workspacesChanged, this, &SideRailButtonList::rebuild);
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

QList<WorkspaceEntry> SideRailButtonList::workspaceList()
{
    QList<WorkspaceEntry> list;
    bool showConfigFiles = false;
    QStringList imported;
    if (AppConfigService *config = serviceLocator().get<AppConfigService>()) {
        try {
            const AppConfig settings = config->getConfig();
            showConfigFiles = settings.showConfigFiles;
            imported = settings.workspacePaths;
        } catch (const std::exception &error) {
            // An unreadable configuration lists only the application folder's workspaces.
            logLine(QStringLiteral("Error reading the workspace list: ") + errorText(error));
        }
    }
    if (FileManager *files = serviceLocator().get<FileManager>()) {
        for (const QString &folder : files->workspaces()) {
            const QString name = workspaceNameOf(folder);
            if (name == kConfigFolderName && !showConfigFiles)
                continue;
            list.append({folder, name, int(list.size()), {}});
        }
    }
    for (const QString &path : std::as_const(imported))
        list.append({cleanFolder(path), workspaceNameOf(path), int(list.size()), path});
    return list;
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

    _entries = workspaceList();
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
    const auto *workspace = panel<WorkspacePanel>();
    const QString open = workspace && !workspace->currentWorkspace().isEmpty() ? cleanFolder(workspace->currentWorkspace())
                                                                               : _activeFolder;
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
        if (auto *workspace = panel<WorkspacePanel>())
            workspace->focusTree();
}

QCoro::Task<bool> SideRailButtonList::openWorkspace(WorkspaceEntry entry)
{
    QCoro::Task<bool> asking = editorLetsGo();
    const bool editorGone = co_await guarded(this, asking);
    if (!editorGone)
        co_return false;
    if (isSyncedWorkspace(entry.name) && _compareWorkspace)
        _compareWorkspace(entry.name);
    if (auto *workspace = panel<WorkspacePanel>())
        workspace->loadWorkSpaceFolders(entry.folder);
    if (auto *board = panel<BoardPanel>())
        board->emptyBoardFolders();
    if (auto *content = panel<ContentPanel>())
        content->clearContent();
    setActiveIndex(entry.index);
    co_return true;
}

// A workspace deleted here is no longer kept in step: the next start must not fetch it again.
void SideRailButtonList::forgetSyncedWorkspace(const QString &name)
{
    try {
        if (AppConfigService *config = serviceLocator().get<AppConfigService>())
            config->removeSyncedWorkspace(name);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error updating synced workspaces: ") + errorText(error));
    }
}

bool SideRailButtonList::isSyncedWorkspace(const QString &name)
{
    AppConfigService *config = serviceLocator().get<AppConfigService>();
    if (!config)
        return false;
    try {
        return config->getSyncedWorkspaces().contains(name);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reading synced workspaces: ") + errorText(error));
        return false;
    }
}

void SideRailButtonList::showWorkspaceMenu(const WorkspaceEntry &entry, const QPoint &globalPosition)
{
    QPointer<SideRailButtonList> self = this;
    const auto run = [self, entry](QCoro::Task<> (SideRailButtonList::*operation)(WorkspaceEntry), const char *what) {
        return [self, entry, operation, what] {
            if (self)
                runDetached((self->*operation)(entry), QStringLiteral("Side rail: ") + QLatin1String(what));
        };
    };
    QList<ContextMenuItem> items;
    // The application's own settings folder, shown when "showConfigFiles" is on, is never
    // offered for deleting or renaming.
    if (!isSettingsFolder(entry)) {
        items << ContextMenuItem{QStringLiteral("Delete"), run(&SideRailButtonList::deleteWorkspace, "delete workspace")}
              << ContextMenuItem{QStringLiteral("Rename"),
                                 run(&SideRailButtonList::askAndRenameWorkspace, "rename workspace")}
              << ContextMenuDivider();
    }
    items << QList<ContextMenuItem>{
        {QStringLiteral("Add Image"), run(&SideRailButtonList::addWorkspaceImage, "add workspace image")},
        {QStringLiteral("Remove Image"),
         [self, entry] {
             if (self)
                 self->removeWorkspaceImage(entry);
         }},
    };
    // Only a workspace kept in step with the server can be synced.
    ContextMenuItem sync{QStringLiteral("Sync"), {}};
    if (_compareWorkspace && isSyncedWorkspace(entry.name))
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

QCoro::Task<> SideRailButtonList::askAndRenameWorkspace(WorkspaceEntry entry)
{
    auto *dialog = new InputDialog(this, QStringLiteral("New folder name"), entry.name, entry.name);
    QCoro::Task<std::optional<QString>> answer = openAndWait(dialog, &InputDialog::finishedWith);
    const std::optional<QString> name = co_await guarded(this, answer);
    if (!name)
        co_return;
    QCoro::Task<> renaming = renameWorkSpace(entry, *name);
    co_await guarded(this, renaming);
}

QCoro::Task<> SideRailButtonList::renameWorkSpace(WorkspaceEntry entry, QString newName)
{
    FileManager *files = serviceLocator().get<FileManager>();
    if (!files || newName == entry.name)
        co_return;
    QCoro::Task<bool> asking = editorLetsGoFrom(entry.folder);
    const bool editorGone = co_await guarded(this, asking);
    if (!editorGone)
        co_return;
    QString newFolder;
    try {
        QCoro::Task<QString> renaming = files->renameWorkspace(entry.folder, newName);
        newFolder = co_await guarded(this, renaming);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error renaming workspace: "), error);
        co_return;
    }

    // A panel showing something of the old folder follows it to the new one.
    auto *workspace = panel<WorkspacePanel>();
    if (workspace && touches(entry.folder, workspace->currentWorkspace())) {
        if (auto *board = panel<BoardPanel>())
            board->emptyBoardFolders();
        if (auto *content = panel<ContentPanel>())
            content->clearContent();
        workspace->loadWorkSpaceFolders(movedPath(cleanFolder(workspace->currentWorkspace()), entry.folder, newFolder));
    }

    if (entry.isImported()) {
        // The renamed folder keeps its place in the list under its new path.
        try {
            AppConfigService *config = serviceLocator().get<AppConfigService>();
            AppConfig settings = config->getConfig();
            const qsizetype at = settings.workspacePaths.indexOf(entry.importedPath);
            const QString stored = QDir::toNativeSeparators(newFolder);
            if (at >= 0 && !settings.workspacePaths.contains(stored))
                settings.workspacePaths[at] = stored;
            else
                settings.workspacePaths.removeAll(entry.importedPath);
            config->saveConfig(settings);
        } catch (const std::exception &error) {
            _showError(QStringLiteral("Error renaming workspace: "), error);
        }
        rebuild();
    } else {
        QCoro::Task<> refreshing = files->openAppFolder();
        co_await guarded(this, refreshing);
    }
}

QCoro::Task<> SideRailButtonList::deleteWorkspace(WorkspaceEntry entry)
{
    FileManager *files = serviceLocator().get<FileManager>();
    if (!files)
        co_return;
    // Refused before anything is asked: no answer could make it happen.
    const QString refusal = files->protectedWorkspaceReason(entry.folder);

    if (!entry.isImported()) {
        if (!refusal.isEmpty()) {
            _showRefusal(entry.folder, refusal);
            co_return;
        }
        const QString title = QStringLiteral("Are you sure buddy?");
        QCoro::Task<std::optional<bool>> question = BoolDialog::ask(this, title, kWorkspaceToTrashMessage);
        const std::optional<bool> yes = co_await guarded(this, question);
        if (!yes.value_or(false))
            co_return;
        QCoro::Task<bool> asking = editorLetsGoFrom(entry.folder);
        const bool editorGone = co_await guarded(this, asking);
        if (!editorGone)
            co_return;
        QCoro::Task<bool> deleting = _deleteWorkspaceFolder(entry.folder);
        co_await guarded(this, deleting);
        co_return;
    }

    QCoro::Task<std::optional<bool>> question =
        openAndWait(new DeleteWorkspaceDialog(this), &DeleteWorkspaceDialog::finishedWith);
    const std::optional<bool> deleteFolder = co_await guarded(this, question);
    if (!deleteFolder)
        co_return;
    if (*deleteFolder && !refusal.isEmpty()) {
        // Neither the folder nor the entry goes: the user asked for both together.
        _showRefusal(entry.folder, refusal);
        co_return;
    }
    QCoro::Task<bool> asking = editorLetsGoFrom(entry.folder);
    const bool editorGone = co_await guarded(this, asking);
    if (!editorGone)
        co_return;
    if (*deleteFolder) {
        QCoro::Task<bool> deleting = _deleteWorkspaceFolder(entry.folder);
        const bool deleted = co_await guarded(this, deleting);
        if (!deleted)
            co_return;
    } else if (auto *workspace = panel<WorkspacePanel>(); workspace && touches(entry.folder, workspace->currentWorkspace())) {
        // The folder stays on disk but leaves the list: it is no longer open either.
        if (auto *content = panel<ContentPanel>())
            content->clearContent();
        if (auto *board = panel<BoardPanel>())
            board->emptyBoardFolders();
        workspace->emptyWorkSpaceFolders();
    }
    try {
        if (AppConfigService *config = serviceLocator().get<AppConfigService>())
            config->removeWorkspacePath(entry.importedPath);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error removing workspace: "), error);
    }
    rebuild();
}

QCoro::Task<bool> SideRailButtonList::askAndDeleteWorkspaceFolder(QString folder, QString title, QString message)
{
    FileManager *files = serviceLocator().get<FileManager>();
    if (!files)
        co_return false;
    if (const QString refusal = files->protectedWorkspaceReason(folder); !refusal.isEmpty()) {
        _showRefusal(folder, refusal);
        co_return false;
    }
    QCoro::Task<std::optional<bool>> question = BoolDialog::ask(this, title, message);
    const std::optional<bool> yes = co_await guarded(this, question);
    if (!yes.value_or(false))
        co_return false;
    QCoro::Task<bool> asking = editorLetsGoFrom(folder);
    const bool editorGone = co_await guarded(this, asking);
    if (!editorGone)
        co_return false;
    QCoro::Task<bool> deleting = _deleteWorkspaceFolder(folder);
    co_return co_await guarded(this, deleting);
}

QCoro::Task<bool> SideRailButtonList::_deleteWorkspaceFolder(QString folder)
{
    QPointer<SideRailButtonList> self = this;
    FileManager *files = serviceLocator().get<FileManager>();
    if (!files)
        co_return false;
    // Named first: a lambda made inside an awaited call is destroyed twice by GCC 12.
    Remover remove = [self, folder, files](FileManager::Removal removal) {
        return deleteThenRelease(files, folder, removal, [self, folder] {
            // Forgotten here, with the folder: the rail may be gone by the time the removal ends.
            forgetSyncedWorkspace(QFileInfo(folder).fileName());
            if (self)
                self->_releaseFolder(folder);
        });
    };
    bool deleted = false;
    try {
        const QString title = QStringLiteral("Are you sure buddy?");
        QCoro::Task<bool> removal = removeToTrashOrAsk(this, title, std::move(remove));
        deleted = co_await guarded(this, removal);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error deleting workspace: "), error);
    }
    QCoro::Task<> refreshing = files->openAppFolder();
    co_await guarded(this, refreshing);
    co_return deleted;
}

void SideRailButtonList::_releaseFolder(const QString &folder)
{
    auto *board = panel<BoardPanel>();
    auto *workspace = panel<WorkspacePanel>();
    auto *content = panel<ContentPanel>();
    if (board && touches(folder, board->boardFolder()))
        board->emptyBoardFolders();
    if (workspace && touches(folder, workspace->currentWorkspace())) {
        if (content)
            content->clearContent();
        if (board)
            board->emptyBoardFolders();
        workspace->emptyWorkSpaceFolders();
    }
    if (content && !content->currentFile().isEmpty() && isSameOrInside(content->currentFile(), folder))
        content->clearContent();
}

QCoro::Task<> SideRailButtonList::addWorkspaceImage(WorkspaceEntry entry)
{
    QCoro::Task<QString> picking = pickImageFile(this, kImageTitle);
    const QString chosen = co_await guarded(this, picking);
    if (chosen.isEmpty())
        co_return;
    FileManager *files = serviceLocator().get<FileManager>();
    if (!files)
        co_return;
    // Read first: a file that is no picture would only leave the button with its initials.
    QCoro::Task<> reading = requireReadableImage(chosen);
    try {
        co_await guarded(this, reading);
    } catch (const std::exception &error) {
        files->showSnackBar(QStringLiteral("Cannot use \"%1\" as workspace image: %2")
                                .arg(QDir::toNativeSeparators(chosen), errorText(error)),
                            true);
        co_return;
    }
    try {
        QCoro::Task<> setting = files->setWorkspaceImage(entry.folder, chosen);
        co_await guarded(this, setting);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error adding image: "), error);
    }
    // Whatever happened, the button shows the picture that is there now.
    QCoro::Task<> refreshing = files->openAppFolder();
    co_await guarded(this, refreshing);
}

void SideRailButtonList::removeWorkspaceImage(const WorkspaceEntry &entry)
{
    FileManager *files = serviceLocator().get<FileManager>();
    if (!files)
        return;
    bool changed = false;
    try {
        changed = files->removeWorkspaceImages(entry.folder) > 0;
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error removing image: "), error);
        changed = true;
    }
    if (changed)
        runDetached(files->openAppFolder(), QStringLiteral("Side rail: refresh after removing an image"));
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
    FileManager *files = serviceLocator().get<FileManager>();
    if (!files)
        co_return;
    QString folder;
    try {
        QCoro::Task<> adding = files->addNewWorkspaceFolder(name);
        co_await guarded(this, adding);
        folder = files->getWorkSpaceRootPath() + u'/' + name;
        QCoro::Task<> refreshing = files->openAppFolder();
        co_await guarded(this, refreshing);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error creating workspace: "), error);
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

std::optional<WorkspaceEntry> SideRailButtonList::importFolder(const QString &chosen)
{
    const QString folder = cleanFolder(chosen);
    // A folder the list already shows (an application-folder workspace, say) is not added twice.
    if (std::optional<WorkspaceEntry> listed = _entryOf(folder))
        return listed;
    try {
        if (AppConfigService *config = serviceLocator().get<AppConfigService>())
            config->addWorkspacePath(QDir::toNativeSeparators(folder));
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error importing folder: "), error);
        return std::nullopt;
    }
    rebuild();
    return _entryOf(folder);
}

std::optional<WorkspaceEntry> SideRailButtonList::workspaceHolding(const QString &path) const
{
    const QString clean = cleanFolder(path);
    std::optional<WorkspaceEntry> holder;
    // The innermost workspace wins where an imported folder lies inside another workspace.
    for (const WorkspaceEntry &entry : std::as_const(_entries)) {
        const QString folder = cleanFolder(entry.folder);
        if (isSameOrInside(clean, folder) && (!holder || folder.size() > cleanFolder(holder->folder).size()))
            holder = entry;
    }
    return holder;
}

std::optional<WorkspaceEntry> SideRailButtonList::_entryOf(const QString &folder) const
{
    for (const WorkspaceEntry &entry : std::as_const(_entries)) {
        if (cleanFolder(entry.folder) == folder)
            return entry;
    }
    return std::nullopt;
}

void SideRailButtonList::_showRefusal(const QString &folder, const QString &reason)
{
    _showError(QStringLiteral("Error deleting workspace: "),
               NimbrelError(QStringLiteral("Cannot delete %1: %2").arg(QDir::toNativeSeparators(folder), reason)));
}

void SideRailButtonList::_showError(const QString &prefix, const std::exception &error)
{
    const QString message = prefix + errorText(error);
    if (FileManager *files = serviceLocator().get<FileManager>())
        files->showSnackBar(message, true);
    else
        logLine(QStringLiteral("SnackBar: ") + message);
}

BottomButtonList::BottomButtonList(QWidget *parent)
    : QWidget(parent), _settings(new SideRailIconButton(QStringLiteral("rail_settings"), kIconSize, this))
{
    setObjectName(QStringLiteral("bottomButtonList"));
    _settings->setObjectName(QStringLiteral("settingsButton"));
    _settings->setToolTip(QStringLiteral("Settings"));
    _settings->setAccessibleName(QStringLiteral("Settings"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(SideRail::kLeftSpace, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_settings, 0, Qt::AlignHCenter);
    connect(_settings, &QAbstractButton::clicked, this, &BottomButtonList::openSettings);
}

void BottomButtonList::openSettings()
{
    (new SettingsView(this))->open();
}

SideRail::SideRail(QWidget *parent)
    : QWidget(parent), _list(new SideRailButtonList(this)), _bottom(new BottomButtonList(this))
{
    setObjectName(QStringLiteral("sideRail"));
    // The rail's left space belongs to its children, so the active marker can stand in it.
    setFixedWidth(kLeftSpace + kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, kBottomSpace);
    column->setSpacing(0);
    column->addWidget(_list, 1);
    column->addWidget(_bottom);
}
