#pragma once

#include <QString>
#include <QStringView>

#include <utility>

// Splits a file name at its last dot: ("plan", ".md"). A name whose only dot is its first
// character (".bashrc") has no extension.
std::pair<QString, QString> baseAndExtension(const QString &name);
// The extension alone (".md"), empty when there is none.
QStringView extensionOf(QStringView name);
