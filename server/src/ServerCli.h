#pragma once

#include <QStringList>

// The command line of nimbrel-server: "serve", "add-user", "list-users" and "remove-user".
// Returns the process exit code; "serve" runs the event loop of the application already created.
int runServerCli(const QStringList &arguments);
