#pragma once

#include <QStringList>
#include <optional>

class QCoreApplication;

// Answers "--help" and "--version" before any window exists, so that they work without a
// display: prints the text and yields the exit code 0. None for any other command line.
std::optional<int> answerWithoutWindow(int &argc, char **argv);

// The paths the command line names, made absolute, in order. A command line it cannot read
// ends the process with its error (exit code 1).
QStringList pathsFromCommandLine(const QCoreApplication &app);
