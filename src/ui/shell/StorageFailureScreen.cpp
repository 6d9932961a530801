#include "StorageFailureScreen.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QString nearestExistingFolder(QString path)
{
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            break;
        path = parent;
    }
    return path.isEmpty() ? QDir::homePath() : path;
}
} // namespace

StorageFailureScreen::StorageFailureScreen(const QString &appFolder, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storageFailureScreen"));
    setWindowTitle(QStringLiteral("Nimbrel"));
    setStyleSheet(QStringLiteral(
        "#storageFailureScreen { background: #fafafa; }"
        "#storageAlert { background: white; border-radius: 28px; }"
        "#storageAlert QLabel { color: #1d1b20; background: transparent; }"
        "#storageAlertTitle { font-size: 24px; }"
        "#storageAlertText { font-size: 14px; color: #49454f; }"
        "#storageAlert QPushButton { border: none; background: transparent; color: #6750a4; font-size: 14px;"
        " font-weight: 500; padding: 10px 12px; border-radius: 20px; }"
        "#storageAlert QPushButton:hover { background: #ede7f6; }"));
    setAttribute(Qt::WA_StyledBackground);

    auto *alert = new QWidget(this);
    alert->setObjectName(QStringLiteral("storageAlert"));
    alert->setAttribute(Qt::WA_StyledBackground);
    alert->setFixedWidth(400);
    auto *column = new QVBoxLayout(alert);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("Storage Permission Required"), alert);
    title->setObjectName(QStringLiteral("storageAlertTitle"));
    title->setWordWrap(true);
    column->addWidget(title);
    auto *text = new QLabel(QStringLiteral("This app needs storage permissions to function properly. Please grant the "
                                           "permissions in your device settings."),
                            alert);
    text->setObjectName(QStringLiteral("storageAlertText"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *openSettings = new QPushButton(QStringLiteral("Open Settings"), alert);
    openSettings->setObjectName(QStringLiteral("openSettingsButton"));
    auto *exit = new QPushButton(QStringLiteral("Exit"), alert);
    exit->setObjectName(QStringLiteral("exitButton"));
    buttons->addWidget(openSettings);
    buttons->addWidget(exit);
    column->addLayout(buttons);

    auto *page = new QVBoxLayout(this);
    page->addWidget(alert, 0, Qt::AlignCenter);

    connect(openSettings, &QPushButton::clicked, this, [appFolder] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(nearestExistingFolder(appFolder)));
    });
    connect(exit, &QPushButton::clicked, this, [] { QCoreApplication::exit(0); });
}
