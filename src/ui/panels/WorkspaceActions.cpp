#include "WorkspaceActions.h"

#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/WorkerThread.h"
#include "ui/panels/SideRailButtonList.h"
#include "ui/panels/SideRailDialogs.h"
#include "ui/widgets/BoolDialog.h"
#include "ui/widgets/DeleteQuestion.h"
#include "ui/widgets/FilePicker.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/InputDialog.h"

#include <QDir>
#include <QImageReader>
#include <QPointer>

namespace {
const QString kWorkspaceToTrashMessage =
    QStringLiteral("The workspace folder and everything in it will be moved to the trash.");
const QString kDeleteTitle = QStringLiteral("Are you sure buddy?");

// Why chosen cannot be a workspace's picture, read off the UI thread; empty when it can.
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

WorkspaceActions::WorkspaceActions(SideRailButtonList &list)
    : QObject(&list), _list(list), _workspaces(list.workspaces())
{
    // A panel showing something of a renamed folder follows it before the list is re-read,
    // so the marker stays on the open workspace.
    connect(&_workspaces, &WorkspaceRegistry::workspaceMoved, this,
            [this](const QString &oldFolder, const QString &newFolder) { _list.panels().follow(oldFolder, newFolder); });
}

QCoro::Task<> WorkspaceActions::askAndRenameWorkspace(WorkspaceEntry entry)
{
    auto *dialog = new InputDialog(&_list, QStringLiteral("New folder name"), entry.name, entry.name);
    QCoro::Task<std::optional<QString>> answer = openAndWait(dialog, &InputDialog::finishedWith);
    const std::optional<QString> name = co_await guarded(this, answer);
    if (!name)
        co_return;
    QCoro::Task<> renaming = renameWorkSpace(entry, *name);
    co_await guarded(this, renaming);
}

QCoro::Task<> WorkspaceActions::renameWorkSpace(WorkspaceEntry entry, QString newName)
{
    if (newName == entry.name)
        co_return;
    QCoro::Task<bool> asking = _list.panels().editorLetsGoFrom(entry.folder);
    const bool editorGone = co_await guarded(this, asking);
    if (!editorGone)
        co_return;
    bool moved = true;
    try {
        QCoro::Task<QString> renaming = _workspaces.rename(entry, newName);
        co_await guarded(this, renaming);
    } catch (const std::exception &error) {
        _list.showError(QStringLiteral("Error renaming workspace: "), error);
        // The folder may have moved before the configuration failed: then the list shows where.
        moved = !QFileInfo::exists(entry.folder);
    }
    if (!moved)
        co_return;
    QCoro::Task<> refreshing = _workspaces.refresh();
    co_await guarded(this, refreshing);
}

QCoro::Task<> WorkspaceActions::deleteWorkspace(WorkspaceEntry entry)
{
    // Refused before anything is asked: no answer could make it happen.
    const QString refusal = _workspaces.protectedReason(entry.folder);

    if (!entry.isImported()) {
        if (!refusal.isEmpty()) {
            _showRefusal(entry.folder, refusal);
            co_return;
        }
        QCoro::Task<std::optional<bool>> question = BoolDialog::ask(&_list, kDeleteTitle, kWorkspaceToTrashMessage);
        const std::optional<bool> yes = co_await guarded(this, question);
        if (!yes.value_or(false))
            co_return;
        QCoro::Task<bool> asking = _list.panels().editorLetsGoFrom(entry.folder);
        const bool editorGone = co_await guarded(this, asking);
        if (!editorGone)
            co_return;
        QCoro::Task<bool> deleting = _deleteWorkspaceFolder(entry.folder);
        co_await guarded(this, deleting);
        co_return;
    }

    QCoro::Task<std::optional<bool>> question =
        openAndWait(new DeleteWorkspaceDialog(&_list), &DeleteWorkspaceDialog::finishedWith);
    const std::optional<bool> deleteFolder = co_await guarded(this, question);
    if (!deleteFolder)
        co_return;
    if (*deleteFolder && !refusal.isEmpty()) {
        // Neither the folder nor the entry goes: the user asked for both together.
        _showRefusal(entry.folder, refusal);
        co_return;
    }
    QCoro::Task<bool> asking = _list.panels().editorLetsGoFrom(entry.folder);
    const bool editorGone = co_await guarded(this, asking);
    if (!editorGone)
        co_return;
    if (*deleteFolder) {
        QCoro::Task<bool> deleting = _deleteWorkspaceFolder(entry.folder);
        const bool deleted = co_await guarded(this, deleting);
        if (!deleted)
            co_return;
    } else {
        // The folder stays on disk but leaves the list: it is no longer open either.
        _list.panels().leave(entry.folder);
    }
    try {
        _workspaces.forget(entry);
    } catch (const std::exception &error) {
        _list.showError(QStringLiteral("Error removing workspace: "), error);
    }
}

QCoro::Task<bool> WorkspaceActions::askAndDeleteWorkspaceFolder(QString folder, QString title, QString message)
{
    if (const QString refusal = _workspaces.protectedReason(folder); !refusal.isEmpty()) {
        _showRefusal(folder, refusal);
        co_return false;
    }
    QCoro::Task<std::optional<bool>> question = BoolDialog::ask(&_list, title, message);
    const std::optional<bool> yes = co_await guarded(this, question);
    if (!yes.value_or(false))
        co_return false;
    QCoro::Task<bool> asking = _list.panels().editorLetsGoFrom(folder);
    const bool editorGone = co_await guarded(this, asking);
    if (!editorGone)
        co_return false;
    QCoro::Task<bool> deleting = _deleteWorkspaceFolder(folder);
    co_return co_await guarded(this, deleting);
}

namespace {
// Deletes a workspace folder off the UI thread, then lets the panels go of it: they hold on to
// the folder until it is gone, and a refusal leaves them as they were.
QCoro::Task<> deleteThenRelease(WorkspaceRegistry *workspaces, QString folder, FileManager::Removal removal,
                                std::function<void()> release)
{
    QCoro::Task<> deleting = workspaces->deleteFolder(folder, removal);
    co_await deleting;
    release();
}
} // namespace

QCoro::Task<bool> WorkspaceActions::_deleteWorkspaceFolder(QString folder)
{
    QPointer<SideRailButtonList> list = &_list;
    WorkspaceRegistry *workspaces = &_workspaces;
    // Named first: a lambda made inside an awaited call is destroyed twice by GCC 12.
    Remover remove = [list, folder, workspaces](FileManager::Removal removal) {
        // The registry stops keeping it in step with the folder: the rail may be gone by the
        // time the removal ends.
        return deleteThenRelease(workspaces, folder, removal, [list, folder] {
            if (list)
                list->panels().release(folder);
        });
    };
    bool deleted = false;
    try {
        QCoro::Task<bool> removal = removeToTrashOrAsk(&_list, kDeleteTitle, std::move(remove));
        deleted = co_await guarded(this, removal);
    } catch (const std::exception &error) {
        _list.showError(QStringLiteral("Error deleting workspace: "), error);
    }
    QCoro::Task<> refreshing = _workspaces.refresh();
    co_await guarded(this, refreshing);
    co_return deleted;
}

QCoro::Task<> WorkspaceActions::addWorkspaceImage(WorkspaceEntry entry)
{
    QCoro::Task<QString> picking = pickImageFile(&_list, SideRailButtonList::kImageTitle);
    const QString chosen = co_await guarded(this, picking);
    if (chosen.isEmpty())
        co_return;
    // Read first: a file that is no picture would only leave the button with its initials.
    QCoro::Task<> reading = requireReadableImage(chosen);
    try {
        co_await guarded(this, reading);
    } catch (const std::exception &error) {
        _workspaces.files().showSnackBar(QStringLiteral("Cannot use \"%1\" as workspace image: %2")
                                             .arg(QDir::toNativeSeparators(chosen), errorText(error)),
                                         true);
        co_return;
    }
    try {
        QCoro::Task<> setting = _workspaces.setImage(entry.folder, chosen);
        co_await guarded(this, setting);
    } catch (const std::exception &error) {
        _list.showError(QStringLiteral("Error adding image: "), error);
    }
    // Whatever happened, the button shows the picture that is there now.
    QCoro::Task<> refreshing = _workspaces.refresh();
    co_await guarded(this, refreshing);
}

void WorkspaceActions::removeWorkspaceImage(const WorkspaceEntry &entry)
{
    bool changed = false;
    try {
        changed = _workspaces.removeImages(entry.folder) > 0;
    } catch (const std::exception &error) {
        _list.showError(QStringLiteral("Error removing image: "), error);
        changed = true;
    }
    if (changed)
        runDetached(_workspaces.refresh(), QStringLiteral("Side rail: refresh after removing an image"));
}

void WorkspaceActions::_showRefusal(const QString &folder, const QString &reason)
{
    _list.showError(QStringLiteral("Error deleting workspace: "),
                    NimbrelError(QStringLiteral("Cannot delete %1: %2").arg(QDir::toNativeSeparators(folder), reason)));
}
