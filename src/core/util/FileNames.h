#pragma once

#include <QString>

#include <utility>

// Splits a file name at its last dot: ("plan", ".md"). A name whose only dot is its first
// character (".bashrc") has no extension.
std::pair<QString, QString> baseAndExtension(const QString &name);
