#pragma once

#include <QString>

// Prints one diagnostic console line. Never pass a password or a token.
void logLine(const QString &line);
