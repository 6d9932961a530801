/*
 * Builds the callbacks through which row menus reach the workspace and content panels, and runs an
 * entry move that reports its own failure. The callbacks hold the panels through QPointer, so they
 * can outlive them. The coroutines take their arguments by value, because they may resume after
 * the caller's own variables are gone.
 */
#include "PanelMenuHooks.h"

#include "ui/panels/ContentPanel.h"
#include "ui/panels/WorkspacePanel.h"
#include "core/storage/FileManager.h"
#include "core/util/Error.h"
#include "ui/widgets/Guarded.h"

#include <QPointer>

namespace {
// A coroutine of its own, not a lambda's: a lambda's captures could be gone when it resumes.
QCoro::Task<std::optional<bool>> settleTypingBeforeDelete(QPointer<ContentPanel> content, QString entity, QString title)
{
    // A panel gone before the question gives no value at all, unlike the false used when it goes
    // during it.
    if (!content)
        co_return std::nullopt;
    // A panel gone while it asked keeps the entry: no answer came.
    const std::optional<bool> whenGone = false;
    QCoro::Task<std::optional<bool>> settling = unlessGone(content->settleTypingBeforeDelete(entity, title), whenGone);
    const std::optional<bool> settled = co_await settling;
    co_return settled;
}
} // namespace

CommonContextMenuItems::PanelHooks panelMenuHooks(WorkspacePanel &workspace, ContentPanel &content)
{
    QPointer<WorkspacePanel> panel = &workspace;
    QPointer<ContentPanel> shown = &content;
    // The callbacks are matched to the fields of PanelHooks by position, so their order has to
    // follow that struct.
    return {
        [panel] { return panel ? panel->currentWorkspace() : QString(); },
        [shown](QString entity, std::function<QCoro::Task<QString>()> move) {
            return moveKeepingOpenFile(shown, std::move(entity), std::move(move));
        },
        [shown](const QString &entity) {
            if (shown)
                shown->forgetDeleted(entity);
        },
        [shown](QString entry, QString newPath) {
            return moveEntryKeepingOpenFile(shown, std::move(entry), std::move(newPath));
        },
        [shown](const QString &file) {
            if (shown) {
                shown->loadContent(file);
                shown->focusEditor();
            }
        },
        [shown](QString entity, QString title) { return settleTypingBeforeDelete(shown, entity, title); },
    };
}

// False comes back both when the hook itself answers false and when it throws; only a throw shows
// the message.
QCoro::Task<bool> moveEntryOrReport(CommonContextMenuItems::PanelHooks hooks, QString entry, QString newPath,
                                    QString errorPrefix)
{
    try {
        // Inside the try because the call itself can throw too: an empty moveEntry raises
        // std::bad_function_call, which is reported like a failed move.
        QCoro::Task<bool> moving = hooks.moveEntry(entry, newPath);
        const bool moved = co_await moving;
        co_return moved;
    } catch (const std::exception &error) {
        FileManager::instance().showSnackBar(errorPrefix + errorText(error), true);
    }
    co_return false;
}
