#pragma once

#include <QWidget>

// The whole application when the application folder cannot be prepared: explains that storage
// access is needed, and offers to open the system's settings for it or to exit.
class StorageFailureScreen : public QWidget {
    Q_OBJECT
public:
    // appFolder is the folder that could not be prepared; "Open Settings" shows its nearest
    // existing parent in the file browser, where its permissions can be fixed.
    explicit StorageFailureScreen(const QString &appFolder, QWidget *parent = nullptr);
};
