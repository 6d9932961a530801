/*
 * Routes a message to the first snack bar host found on the way up from a widget, with two
 * fallbacks when there is none.
 */
#include "Notify.h"

#include "core/storage/FileManager.h"
#include "core/util/Log.h"
#include "core/util/ServiceLocator.h"

void notifyUser(const QWidget *from, const QString &message, bool isError, int durationMs,
                const SnackBarAction &action)
{
    for (const QWidget *widget = from; widget; widget = widget->parentWidget()) {
        // Direct children only, so a host inside another branch below an ancestor is not taken.
        if (auto *host = widget->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly)) {
            host->show(message, isError, durationMs, action);
            return;
        }
    }
    if (auto *files = serviceLocator().get<FileManager>())
        files->showSnackBar(message, isError);
    else
        logLine(message);
}
