/*
 * Builds the context menus for files, folders and new items, and carries out what their entries
 * do. An entry starts a coroutine that asks the user where needed, hands the work to FileManager
 * or to one of the panel's hooks, and calls the refresh callback only once the work has succeeded.
 * The asking widget is held through a QPointer, since it may be deleted while a question is open.
 * The same coroutines also serve callers outside a menu through createNote, renameEntry and
 * deleteEntry.
 */
#include "CommonContextMenuItems.h"

#include "core/storage/FileManager.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "ui/widgets/DeleteQuestion.h"
#include "ui/widgets/FileSystemDialog.h"
#include "ui/widgets/FolderChoiceDialog.h"
#include "ui/widgets/NameClashDialog.h"
#include "ui/platform/SystemFileManager.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace {
using Refresh = std::function<void()>;
using CommonContextMenuItems::PanelHooks;

// The view that asked for the menu may be gone when the entry runs; its window then is the
// active one.
QWidget *dialogParent(const QPointer<QWidget> &asking)
{
    // Checked at the moment a dialog is about to open, not when the menu was built. The result can
    // be null when the application has no active window.
    if (asking)
        return asking;
    return QApplication::activeWindow();
}

void runRefresh(const Refresh &refresh)
{
    // Callers may pass no callback; calling an empty std::function would throw.
    if (refresh)
        refresh();
}

QString parentFolder(const QString &path)
{
    // For "/notes/a.md" this is "/notes", the folder in which new and pasted items land beside a
    // file.
    return QFileInfo(path).absolutePath();
}

// Says so when name is taken in folder: creating it would quietly do nothing.
bool refuseTakenName(const QString &folder, const QString &name)
{
    // A file and a folder of that name both count. On true the user has already been told, so the
    // caller just stops.
    if (!QFileInfo::exists(folder + u'/' + name))
        return false;
    FileManager::instance().showSnackBar(QStringLiteral("%1 already exists in this folder").arg(name), true);
    return true;
}

// Parameters are taken by value here and in the coroutines below: the frame outlives the call that
// started it, and a reference could dangle after the first wait. A failure while creating leaves
// by exception, so neither the refresh nor the opening runs.
QCoro::Task<> askAndCreateFile(QPointer<QWidget> asking, PanelHooks hooks, QString title, QString folder,
                               QString extension, Refresh refresh)
{
    const QString suggested = QStringLiteral("myFile");
    QCoro::Task<std::optional<QString>> naming = FileSystemDialog::ask(dialogParent(asking), title, suggested);
    const std::optional<QString> name = co_await naming;
    // No value means the question was left without an answer, and nothing is created.
    if (!name)
        co_return;
    // A name typed with its extension ("a.md") gets it only once.
    const QString fileName = name->endsWith(extension, Qt::CaseInsensitive) ? *name : *name + extension;
    // Checked with the extension in place, as that is the name which would clash: typing "a" for a
    // note looks for "a.md", and "a.MD" is kept as typed. "a.txt" becomes "a.txt.md".
    if (refuseTakenName(folder, fileName))
        co_return;
    QCoro::Task<> creating = FileManager::instance().addNewfileWithin(folder, fileName);
    co_await creating;
    // The refresh comes first, so the panel has been told of the change before the new file is
    // opened. The hook is optional.
    runRefresh(refresh);
    if (hooks.openCreatedFile)
        hooks.openCreatedFile(folder + u'/' + fileName);
}

QCoro::Task<> askAndCreateFolder(QPointer<QWidget> asking, QString folder, Refresh refresh)
{
    const QString title = QStringLiteral("Folder Name");
    const QString suggested = QStringLiteral("myNewFolder");
    QCoro::Task<std::optional<QString>> naming = FileSystemDialog::ask(dialogParent(asking), title, suggested);
    const std::optional<QString> name = co_await naming;
    // The order matters: the name is read only once it is known to exist. A taken name ends here
    // too, after its message.
    if (!name || refuseTakenName(folder, *name))
        co_return;
    QCoro::Task<> creating = FileManager::instance().addNewFolderWithin(folder, *name);
    co_await creating;
    runRefresh(refresh);
}

QCoro::Task<> paste(QPointer<QWidget> asking, QString folder, Refresh refresh)
{
    try {
        // Built before the paste starts and handed over with it, so that the user can be asked
        // about a taken name while the paste is running.
        EntryCopy::Question askWhenTaken = NameClashDialog::questionFor(dialogParent(asking));
        QCoro::Task<> pasting = FileManager::instance().pasteFilesFromClipboard(folder, std::move(askWhenTaken));
        co_await pasting;
    } catch (const std::exception &error) {
        FileManager::instance().showSnackBar(QStringLiteral("Error pasting files: ") + errorText(error), true);
        // A failed paste is reported and ends here without a refresh.
        co_return;
    }
    runRefresh(refresh);
}

// Takes no refresh callback because copying to the clipboard leaves the folder as it was. The
// prefix lets files and folders share this code while each error names its own kind.
QCoro::Task<> copyToClipboard(QString entity, QString failurePrefix)
{
    try {
        QCoro::Task<> copying = FileManager::instance().copyFileToClipboard(entity);
        co_await copying;
    } catch (const std::exception &error) {
        FileManager::instance().showSnackBar(failurePrefix + errorText(error), true);
    }
}

QCoro::Task<> duplicate(QString entity, QString failurePrefix, Refresh refresh)
{
    try {
        QCoro::Task<> duplicating = FileManager::instance().duplicateFile(entity);
        co_await duplicating;
    } catch (const std::exception &error) {
        FileManager::instance().showSnackBar(failurePrefix + errorText(error), true);
        // Without this return the refresh would also follow a failed duplicate.
        co_return;
    }
    runRefresh(refresh);
}

// Serves files and folders alike: fileTypeChoice is true from the file menu and false from the
// folder menu. hooks.moveKeepingOpenFile must be set, as it is called without a check.
QCoro::Task<> askAndRename(QPointer<QWidget> asking, PanelHooks hooks, QString name, QString path, bool fileTypeChoice,
                           Refresh afterRename)
{
    const QString title = QStringLiteral("New name");
    // An explicit empty optional: the dialog gets the current name as its next argument instead of
    // a suggestion such as "myFile".
    const std::optional<QString> noSuggestion;
    QCoro::Task<std::optional<QString>> naming =
        FileSystemDialog::ask(dialogParent(asking), title, noSuggestion, name, fileTypeChoice);
    const std::optional<QString> newName = co_await naming;
    // The same name again is no rename: nothing to ask, move or report.
    if (!newName || newName->isEmpty() || *newName == QFileInfo(path).fileName())
        co_return;
    try {
        // Hides the parameter of the same name: from here on, name is the new one, and that is
        // what the lambda captures.
        const QString name = *newName;
        // Named first: a lambda made inside an awaited call is destroyed twice by GCC 12.
        std::function<QCoro::Task<QString>()> rename = [path, name] {
            return FileManager::instance().renameFileEntity(path, name);
        };
        // The rename itself is passed as a function, so the hook decides when it runs and can do
        // its own work around it. A false result ends quietly, without refresh or message; errors
        // arrive as exceptions.
        QCoro::Task<bool> renaming = hooks.moveKeepingOpenFile(path, std::move(rename));
        const bool renamed = co_await renaming;
        if (!renamed)
            co_return;
    } catch (const std::exception &error) {
        // Most often the name is taken: nothing was overwritten, and the user must hear why.
        FileManager::instance().showSnackBar(QStringLiteral("Error renaming item: ") + errorText(error), true);
        co_return;
    }
    runRefresh(afterRename);
}

// Deletes an entry after at most two stages: the optional settleTypingBeforeDelete hook, then a
// removal whose form depends on that hook's answer. The hooks currentWorkspace and forgetDeleted
// are called without a check and must be set.
QCoro::Task<> askAndDelete(QPointer<QWidget> asking, PanelHooks hooks, QString name, QString path, Refresh afterDelete)
{
    // Read before any question opens, so the deletion uses the workspace that was current when it
    // was asked for, even if another is opened meanwhile.
    const QString workspace = hooks.currentWorkspace();
    // Named first: a lambda made inside an awaited call is destroyed twice by GCC 12.
    Remover remove = [path, workspace](FileManager::Removal removal) {
        return FileManager::instance().deleteFileSynced(path, workspace, path, removal);
    };
    const QString title = QStringLiteral("delete \"%1\"?").arg(name);
    // Typing of the open file is asked about in the same question, so nothing goes unasked.
    std::optional<bool> settled;
    if (hooks.settleTypingBeforeDelete) {
        QCoro::Task<std::optional<bool>> settling = hooks.settleTypingBeforeDelete(path, title);
        settled = co_await settling;
    }
    // An optional without a value does not equal false, so only an explicit false stops here.
    if (settled == false)
        co_return;
    // This tests whether there is a value, not what it is; false has already returned, so a value
    // here means true. The question is then not put a second time up front, whereas without a
    // value askAndRemove asks it.
    QCoro::Task<bool> removal = settled ? removeToTrashOrAsk(dialogParent(asking), title, std::move(remove))
                                        : askAndRemove(dialogParent(asking), title, kMovedToTrashMessage, std::move(remove));
    const bool deleted = co_await removal;
    if (!deleted)
        co_return;
    // Runs only after a confirmed deletion, and before the refresh, so the panel has dropped the
    // path by the time it is told to reload.
    hooks.forgetDeleted(path);
    runRefresh(afterDelete);
}

// Moves an entry to a folder chosen within the current workspace. The hook moveEntry does the
// moving, and its false result ends without a refresh, as does leaving the choice open.
QCoro::Task<> askAndMove(QPointer<QWidget> asking, PanelHooks hooks, QString name, QString path, Refresh afterChange)
{
    const QString workspace = hooks.currentWorkspace();
    // With no workspace there is no folder tree to choose from, so nothing opens.
    if (workspace.isEmpty())
        co_return;
    const QString title = QStringLiteral("Move \"%1\" to").arg(name);
    QCoro::Task<std::optional<QString>> choosing = FolderChoiceDialog::ask(dialogParent(asking), title, workspace, path);
    const std::optional<QString> folder = co_await choosing;
    if (!folder)
        co_return;
    try {
        // The entry keeps its name: "a.md" moved to "/notes/old" becomes "/notes/old/a.md".
        const QString target = *folder + u'/' + name;
        QCoro::Task<bool> moving = hooks.moveEntry(path, target);
        const bool moved = co_await moving;
        if (!moved)
            co_return;
    } catch (const std::exception &error) {
        FileManager::instance().showSnackBar(QStringLiteral("Error moving item: ") + errorText(error), true);
        co_return;
    }
    runRefresh(afterChange);
}

// Wraps a coroutine as a menu action; nothing starts until the entry is chosen. The start
// functions passed in are plain lambdas that hand their captures by value to a coroutine. They
// should not become coroutines themselves, because a lambda's captures live in the lambda object
// and would be lost if the menu dropped it during a wait.
ContextMenuItem entry(const QString &label, std::function<QCoro::Task<>()> start)
{
    return {label, [label, start] { runDetached(start(), QStringLiteral("context menu entry ") + label); }};
}

// An entry that is shown but has no action yet: the menu greys it out.
ContextMenuItem inert(const QString &label)
{
    return {label, {}};
}

ContextMenuItem newNote(QPointer<QWidget> asking, const PanelHooks &hooks, const QString &folder,
                        const Refresh &refresh)
{
    // The capture by value copies the hooks, folder and callback behind the reference parameters,
    // so the entry stays usable after the function that built the menu has returned. The builders
    // below rely on the same.
    return entry(QStringLiteral("New note"), [=] {
        return askAndCreateFile(asking, hooks, QStringLiteral("Note name"), folder, QStringLiteral(".md"), refresh);
    });
}

ContextMenuItem newTextFile(QPointer<QWidget> asking, const PanelHooks &hooks, const QString &folder,
                            const Refresh &refresh)
{
    return entry(QStringLiteral("New text file"), [=] {
        return askAndCreateFile(asking, hooks, QStringLiteral("Text file name"), folder, QStringLiteral(".txt"),
                                refresh);
    });
}

ContextMenuItem newNoteStream(QPointer<QWidget> asking, const PanelHooks &hooks, const QString &folder,
                              const Refresh &refresh)
{
    return entry(QStringLiteral("New noteStream"), [=] {
        return askAndCreateFile(asking, hooks, QStringLiteral("NoteStream name"), folder, QStringLiteral(".yaml"),
                                refresh);
    });
}

ContextMenuItem moveTo(QPointer<QWidget> asking, const PanelHooks &hooks, const QString &name, const QString &path,
                     const Refresh &afterChange)
{
    return entry(QStringLiteral("Move"), [=] { return askAndMove(asking, hooks, name, path, afterChange); });
}

ContextMenuItem showSystemLocation(const QString &path)
{
    // A direct call with nothing to wait for, so it does without entry and its coroutine.
    return {QStringLiteral("Show system location"), [path] { showInSystemFileManager(path); }};
}

ContextMenuItem newFolder(QPointer<QWidget> asking, const QString &folder, const Refresh &refresh)
{
    return entry(QStringLiteral("New folder"), [=] { return askAndCreateFolder(asking, folder, refresh); });
}

ContextMenuItem pasteInto(QPointer<QWidget> asking, const QString &folder, const Refresh &refresh)
{
    return entry(QStringLiteral("Paste"), [=] { return paste(asking, folder, refresh); });
}
} // namespace

QList<ContextMenuItem> CommonContextMenuItems::getNewItemMenuItems(QWidget *asking, const PanelHooks &hooks,
                                                                   std::function<void()> refresh,
                                                                   const QString &folder)
{
    // Wrapped once here, so that each entry carries a pointer that turns null when the view is
    // deleted.
    const QPointer<QWidget> view(asking);
    return {
        newNote(view, hooks, folder, refresh),
        newTextFile(view, hooks, folder, refresh),
        newNoteStream(view, hooks, folder, refresh),
        newFolder(view, folder, refresh),
        ContextMenuDivider(),
        pasteInto(view, folder, refresh),
    };
}

// The path is a file, so new and pasted items go to the folder that holds it. The three callbacks
// are kept apart: afterRename and afterDelete each serve one entry, and afterChange serves the
// others that alter the folder.
QList<ContextMenuItem> CommonContextMenuItems::getFileOperationMenuItems(QWidget *asking, const PanelHooks &hooks,
                                                                         const QString &name,
                                                                         const QString &path,
                                                                         std::function<void()> afterChange,
                                                                         std::function<void()> afterDelete,
                                                                         std::function<void()> afterRename)
{
    const QPointer<QWidget> view(asking);
    const QString folder = parentFolder(path);
    return {
        newNote(view, hooks, folder, afterChange),
        newTextFile(view, hooks, folder, afterChange),
        newFolder(view, folder, afterChange),
        newNoteStream(view, hooks, folder, afterChange),
        ContextMenuDivider(),
        entry(QStringLiteral("Copy"), [=] { return copyToClipboard(path, QStringLiteral("Error copying file: ")); }),
        pasteInto(view, folder, afterChange),
        entry(QStringLiteral("Duplicate"),
              [=] { return duplicate(path, QStringLiteral("Error duplicating file: "), afterChange); }),
        moveTo(view, hooks, name, path, afterChange),
        showSystemLocation(path),
        ContextMenuDivider(),
        inert(QStringLiteral("Bookmark")),
        entry(QStringLiteral("Rename"), [=] { return askAndRename(view, hooks, name, path, true, afterRename); }),
        inert(QStringLiteral("Merge")),
        ContextMenuDivider(),
        inert(QStringLiteral("Protect with password")),
        ContextMenuDivider(),
        inert(QStringLiteral("Archive")),
        entry(QStringLiteral("Delete: ") + name, [=] { return askAndDelete(view, hooks, name, path, afterDelete); }),
    };
}

// Here the path is itself a folder, so Paste puts items inside it rather than beside it. Rename
// passes false, which turns off the file type choice.
QList<ContextMenuItem> CommonContextMenuItems::getFolderOperationMenuItems(QWidget *asking, const PanelHooks &hooks,
                                                                         const QString &name,
                                                                           const QString &path,
                                                                           std::function<void()> afterChange,
                                                                           std::function<void()> afterDelete,
                                                                           std::function<void()> afterRename)
{
    const QPointer<QWidget> view(asking);
    return {
        entry(QStringLiteral("Copy to clipboard"),
              [=] { return copyToClipboard(path, QStringLiteral("Error copying folder: ")); }),
        pasteInto(view, path, afterChange),
        entry(QStringLiteral("Duplicate"),
              [=] { return duplicate(path, QStringLiteral("Error duplicating folder: "), afterChange); }),
        moveTo(view, hooks, name, path, afterChange),
        showSystemLocation(path),
        ContextMenuDivider(),
        inert(QStringLiteral("Bookmark")),
        entry(QStringLiteral("Rename"), [=] { return askAndRename(view, hooks, name, path, false, afterRename); }),
        ContextMenuDivider(),
        inert(QStringLiteral("Protect with password")),
        ContextMenuDivider(),
        inert(QStringLiteral("Archive")),
        entry(QStringLiteral("Delete: ") + name, [=] { return askAndDelete(view, hooks, name, path, afterDelete); }),
    };
}

// Runs the same steps as the "New note" entry, but as a task the caller can await, so its
// exceptions reach the caller instead of a detached run.
QCoro::Task<> CommonContextMenuItems::createNote(QWidget *asking, PanelHooks hooks, QString folder,
                                                 std::function<void()> refresh)
{
    // The raw pointer is wrapped before the first wait; after that the widget may be gone.
    const QPointer<QWidget> view(asking);
    const QString title = QStringLiteral("Note name");
    const QString extension = QStringLiteral(".md");
    QCoro::Task<> creating = askAndCreateFile(view, std::move(hooks), title, folder, extension, std::move(refresh));
    co_await creating;
}

QCoro::Task<> CommonContextMenuItems::renameEntry(QWidget *asking, PanelHooks hooks, QString name, QString path,
                                                  bool isFile, std::function<void()> afterRename)
{
    const QPointer<QWidget> view(asking);
    // The isFile flag becomes fileTypeChoice, matching the true and false that the two menus pass.
    QCoro::Task<> renaming = askAndRename(view, std::move(hooks), name, path, isFile, std::move(afterRename));
    co_await renaming;
}

// Asks the same questions as the menu's delete entry. The task also completes normally when the
// user declines, so its end does not prove that the entry is gone; afterDelete runs only if it was
// removed.
QCoro::Task<> CommonContextMenuItems::deleteEntry(QWidget *asking, PanelHooks hooks, QString name, QString path,
                                                  std::function<void()> afterDelete)
{
    const QPointer<QWidget> view(asking);
    QCoro::Task<> deleting = askAndDelete(view, std::move(hooks), name, path, std::move(afterDelete));
    co_await deleting;
}
