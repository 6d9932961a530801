/*
 * Climbs from a widget to the root window for its snack bars, falling back to the file manager,
 * then the log.
 */
#include "Notify.h"

#include "shell/Nimbrel.h"
#include "storage/FileManager.h"
#include "util/Log.h"
#include "util/ServiceLocator.h"

void notifyUser(const QWidget *from, const QString &message, bool isError, int durationMs)
{
    // A null from skips the loop and goes straight to the fallbacks.
    for (const QWidget *widget = from; widget; widget = widget->parentWidget()) {
        if (auto *root = qobject_cast<const Nimbrel *>(widget)) {
            root->snackBars().show(message, isError, durationMs);
            return;
        }
    }
    if (auto *files = serviceLocator().get<FileManager>())
        files->showSnackBar(message, isError);
    else
        logLine(message);
}
