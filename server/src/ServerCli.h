#pragma once

#include <QStringList>

// The command line of nimbrel-server: "serve", and the account commands "add-user", "list-users",
// "remove-user", "password", "tokens" and "revoke".
// Returns the process exit code; "serve" runs the event loop of the application already created.
int runServerCli(const QStringList &arguments);
