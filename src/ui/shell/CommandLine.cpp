/*
 * Reads the command line in two passes that share one set of options. The first looks for help and
 * version requests and needs no application object unless it finds one; the second runs with the
 * application and yields the paths to open.
 */
#include "CommandLine.h"

#include "ui/shell/NimbrelApplication.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
void describeOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Nimbrel: your files and notes in workspaces.\n"
                       "A folder opens as a workspace (imported when it lies outside Documents/nimbrel); a file "
                       "opens in its editor inside its workspace. While Nimbrel runs, the paths go to its window."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("paths"), QStringLiteral("Folders or files to open."),
                                 QStringLiteral("[PATH...]"));
}
} // namespace

std::optional<int> answerWithoutWindow(int &argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // The options must be described before parse and isSet, which know only the options added to
    // the parser.
    describeOptions(parser);
    // Options meant for the toolkit fail this reading; they never ask for help or the version.
    parser.parse(arguments);
    if (!parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all")) &&
        !parser.isSet(QStringLiteral("version")))
        return std::nullopt;
    QCoreApplication app(argc, argv);
    // Comes before process, which takes the application's name and version for the text it prints.
    NimbrelApplication::nameApplication();
    // Prints the requested text and ends the process itself, so the return below is not normally
    // reached.
    parser.process(app);
    return 0;
}

QStringList pathsFromCommandLine(const QCoreApplication &app)
{
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(app);
    QStringList paths;
    // Made absolute here: a running instance that receives them has a working folder of its own.
    for (const QString &path : parser.positionalArguments())
        paths << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Order and duplicates are kept. Started in /home/u, "a/../b.txt" becomes "/home/u/b.txt",
    // whether or not the file exists.
    return paths;
}
