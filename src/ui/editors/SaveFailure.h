#pragma once

#include <QString>

#include <exception>

// The one report of a save that failed, where the editor handles it: prints the line
// "Error saving file: " and why, and yields that text for the red snack bar.
QString reportSaveFailure(const std::exception &error);
