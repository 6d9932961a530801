#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

class InstanceChannel;
class Nimbrel;
class QWidget;

// Opens a path given on the command line in root's panels: a folder as a workspace, a file in its
// editor inside its workspace. A folder that no listed workspace holds (for a file, its folder)
// is imported first as the side rail's import does; a folder inside a workspace opens that
// workspace. Yields false, after telling the user, when the path does not exist, would make a
// workspace of a folder that holds the user's or the program's own files, or the open editor
// kept its unsaved changes, or the window went meanwhile.
QCoro::Task<bool> openFromShell(QPointer<Nimbrel> root, QString path);

// Once window has drawn its first frame it opens the paths of its own command line, then takes
// those of later starts from the channel, coming to the front for each. A window other than the
// root view (a failure screen) only comes to the front.
void takeShellRequests(QWidget *window, InstanceChannel &channel, const QStringList &ownPaths);
