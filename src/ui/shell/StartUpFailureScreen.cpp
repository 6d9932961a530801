/*
 * Builds the alert for a failed start: the step, path and reason go into AlertScreen's texts, and
 * two buttons show the folder concerned or leave the event loop with kExitCode.
 */
#include "StartUpFailureScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

StartUpFailureScreen::StartUpFailureScreen(const QString &step, const QString &path, const QString &reason,
                                           QWidget *parent)
    : AlertScreen(QStringLiteral("Nimbrel could not start"),
                  QStringLiteral("%1 failed. Fix the path below, then start Nimbrel again.").arg(step),
                  QStringLiteral("Path: %1\nError: %2").arg(QDir::toNativeSeparators(path), reason), parent)
{
    setObjectName(QStringLiteral("startUpFailureScreen"));
    QPushButton *showPlace = addButton(QStringLiteral("Show Folder"), QStringLiteral("showFolderButton"));
    QPushButton *exit = addButton(QStringLiteral("Exit"), QStringLiteral("exitButton"));
    // The failing path is often a file standing where a folder belongs: show the folder holding it.
    const QString folder = QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
    // The lambda holds its own copy of folder, since the constructor's arguments may be gone by
    // the time of a click. With this as context, the connection ends with the screen.
    connect(showPlace, &QPushButton::clicked, this, [folder] { showFolder(folder); });
    connect(exit, &QPushButton::clicked, this, [] { QCoreApplication::exit(kExitCode); });
}
