#pragma once

#include <QString>

// How workspaces are named and pictured wherever they are shown: the side rail's buttons and
// the workspace lists of the settings pages.

// Two-letter initials of a workspace name: white space runs become one blank, the text is
// trimmed ("Untitled" when nothing is left), and the first character of the first two words
// is kept, case unchanged. A character outside the BMP is kept whole.
QString getInitials(const QString &name);

// The workspace's name: the last component of its folder path (trailing separators ignored),
// in either separator form.
QString workspaceNameOf(const QString &folder);

// Whether a file name has one of the picture extensions a workspace picture may have (".png",
// ".jpg", ".jpeg", ".gif", ".bmp", in any case).
bool isWorkspacePictureFile(const QString &fileName);

// The workspace's picture: the first picture file (in listing order) of its ".config" folder;
// empty when there is none or the folder does not exist.
QString workspacePictureFile(const QString &workspace);

// The base name every picture chosen for a workspace gets in its ".config" folder.
inline const QString kWorkspaceImageBaseName = QStringLiteral("workspace_image");
