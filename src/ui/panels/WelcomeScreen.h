#pragma once

#include <QWidget>

class QLabel;

// What the content panel shows while no workspace is open (the first start, or after the last
// one was removed): what a workspace is, how to add one and where the program keeps its data.
//
// Children by object name: "welcomeTitle", "welcomeText", "welcomeAddButton" (asks for the side
// rail's add-workspace choice), "welcomeDataFolder" (the application folder, native form).
class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    // dataFolder: the application folder that holds the workspaces made here and ".config".
    explicit WelcomeScreen(const QString &dataFolder, QWidget *parent = nullptr);

    static inline const QString kTitle = QStringLiteral("Welcome to Nimbrel");

signals:
    // Fires when "Add Workspace" is pressed.
    void addWorkspaceRequested();

private:
    void _applyTheme();

    QLabel *_dataFolder;
};
