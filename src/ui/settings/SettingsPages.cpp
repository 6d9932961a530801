/*
 * Keeps the page factories in one map keyed by section title, which the two functions below write
 * and read.
 */
#include "SettingsPages.h"

#include <QHash>

namespace {
QHash<QString, SettingsPageFactory> &factories()
{
    // Built on first use, so even a registration during static initialisation finds the map ready.
    static QHash<QString, SettingsPageFactory> registered;
    return registered;
}
} // namespace

void registerSettingsPage(const QString &title, SettingsPageFactory factory)
{
    if (factory)
        factories().insert(title, std::move(factory));
    else
        factories().remove(title);
}

SettingsPageFactory settingsPageFactory(const QString &title)
{
    return factories().value(title);
}
