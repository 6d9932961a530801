#include "PanelMenuHooks.h"

#include "ui/panels/ContentPanel.h"
#include "ui/panels/WorkspacePanel.h"
#include "core/util/ServiceLocator.h"
#include "ui/widgets/Guarded.h"

CommonContextMenuItems::PanelHooks panelMenuHooks()
{
    return {
        [] {
            auto *panel = serviceLocator().get<WorkspacePanel>();
            return panel ? panel->currentWorkspace() : QString();
        },
        moveKeepingOpenFile,
        [](const QString &entity) {
            if (auto *content = serviceLocator().get<ContentPanel>())
                content->forgetDeleted(entity);
        },
        moveEntryKeepingOpenFile,
        [](const QString &file) {
            if (auto *content = serviceLocator().get<ContentPanel>()) {
                content->loadContent(file);
                content->focusEditor();
            }
        },
        [](QString entity, QString title) -> QCoro::Task<std::optional<bool>> {
            auto *content = serviceLocator().get<ContentPanel>();
            if (!content)
                co_return std::nullopt;
            // A panel gone while it asked keeps the entry: no answer came.
            const std::optional<bool> whenGone = false;
            QCoro::Task<std::optional<bool>> settling =
                unlessGone(content->settleTypingBeforeDelete(entity, title), whenGone);
            const std::optional<bool> settled = co_await settling;
            co_return settled;
        },
    };
}
