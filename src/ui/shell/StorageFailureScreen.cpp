/*
 * Builds the alert for an application folder that could not be prepared; its buttons show that
 * folder or end the application.
 */
#include "StorageFailureScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>

StorageFailureScreen::StorageFailureScreen(const QString &appFolder, const QString &reason, QWidget *parent)
    : AlertScreen(QStringLiteral("Storage Permission Required"),
                  QStringLiteral("This app needs storage permissions to function properly. Please grant the "
                                 "permissions in your device settings."),
                  QStringLiteral("Folder: %1\nError: %2").arg(QDir::toNativeSeparators(appFolder), reason), parent)
{
    setObjectName(QStringLiteral("storageFailureScreen"));
    QPushButton *openSettings = addButton(QStringLiteral("Open Settings"), QStringLiteral("openSettingsButton"));
    QPushButton *exit = addButton(QStringLiteral("Exit"), QStringLiteral("exitButton"));
    // appFolder is captured by value, as the caller's string may be gone when the button is
    // clicked.
    connect(openSettings, &QPushButton::clicked, this, [appFolder] { showFolder(appFolder); });
    // Exits with 0, where the button of StartUpFailureScreen exits with 1.
    connect(exit, &QPushButton::clicked, this, [] { QCoreApplication::exit(0); });
}
