#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

class QWidget;

// Where the settings view gets the pages that live in modules of their own.
//
// A module registers a factory under its section's title once at start-up, before the settings
// are first opened; for example, in main or in a test's set-up:
//
//     registerSettingsPage(QStringLiteral("Sync"),
//                          [](QWidget *parent) { return new AccountSettingsPage(parent); });
//
// The view calls the factory the first time the user chooses that section, with the page area
// as parent, and keeps the page until the view closes. A section without a registered factory
// shows a placeholder page. Registering again under the same title replaces the factory; an
// empty factory removes it.
using SettingsPageFactory = std::function<QWidget *(QWidget *parent)>;

void registerSettingsPage(const QString &title, SettingsPageFactory factory);
// The factory registered under the title; empty when there is none.
SettingsPageFactory settingsPageFactory(const QString &title);

// A page that may hold unsaved changes derives from this too (beside QWidget). The view asks
// it before the user moves to another section and before the dialog closes by Escape or a
// click beside it, and goes on only when it yields true: the page has saved or dropped its
// changes (asking the user as it sees fit), or has none.
class SettingsPageGuard {
public:
    virtual ~SettingsPageGuard() = default;
    virtual QCoro::Task<bool> mayLeave() = 0;
};
