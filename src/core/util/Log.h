#pragma once

#include <QString>

// Prints one diagnostic console line; line breaks inside it become spaces. Never pass a password
// or a token.
void logLine(const QString &line);
