#pragma once

#include "ui/widgets/SnackBarHost.h"

#include <QString>

class QWidget;

// Shows a snack bar, with an optional action button, through the nearest snack bar host of
// `from` or the widgets holding it (the root window's), for durationMs. Without one, the message
// goes through FileManager::showSnackBar (5 s, no action), or is a console line when there is
// neither.
void notifyUser(const QWidget *from, const QString &message, bool isError,
                int durationMs = SnackBarHost::kDefaultDurationMs, const SnackBarAction &action = {});
