/*
 * Hands the command-line arguments to runServerCli, whose result becomes the process's exit code.
 */
#include "ServerCli.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimbrel-server"));
    return runServerCli(QCoreApplication::arguments());
}
