#pragma once

#include "shell/SnackBarHost.h"

#include <QString>

class QWidget;

// Shows a snack bar in the root window that holds `from`, for durationMs; outside a root window
// through FileManager::showSnackBar (5 s), or as a console line when there is neither.
void notifyUser(const QWidget *from, const QString &message, bool isError,
                int durationMs = SnackBarHost::kDefaultDurationMs);
