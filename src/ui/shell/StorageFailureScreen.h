#pragma once

#include "ui/shell/AlertScreen.h"

// The whole application when the application folder cannot be prepared: explains that storage
// access is needed, and offers to open the system's settings for it or to exit.
class StorageFailureScreen : public AlertScreen {
    Q_OBJECT
public:
    // appFolder is the folder that could not be prepared; "Open Settings" shows its nearest
    // existing parent in the file browser, where its permissions can be fixed. reason, the
    // error met, is shown with the folder so the user knows what to fix.
    StorageFailureScreen(const QString &appFolder, const QString &reason, QWidget *parent = nullptr);
};
