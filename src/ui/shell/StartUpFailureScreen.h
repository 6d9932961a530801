#pragma once

#include "ui/shell/AlertScreen.h"

// The whole application when start-up fails after the application folder is ready (the
// configuration, the themes or the window itself): says which step failed, on which path and
// why, and offers to show that place in the file browser or to exit.
class StartUpFailureScreen : public AlertScreen {
    Q_OBJECT
public:
    // step names what was being prepared ("Preparing the themes"); path is the file or folder it
    // worked on; reason is the error met.
    StartUpFailureScreen(const QString &step, const QString &path, const QString &reason, QWidget *parent = nullptr);

    // The exit code of the "Exit" button: start-up did not succeed.
    static constexpr int kExitCode = 1;
};
