#pragma once

#include <QString>

// Opens the desktop's file manager at an entry. Where the desktop offers it (the freedesktop
// FileManager1 service on the session bus), the entry is shown selected in its folder;
// otherwise, or when that service does not answer, the folder holding the entry opens.
// Returns at once: the bus is asked without waiting.
void showInSystemFileManager(const QString &path);
