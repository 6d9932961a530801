#pragma once

#include <QString>

class QWidget;

// The video viewer (VideoPlayerEditor) lives in a library of its own with Qt Multimedia and the
// screen-saver service, opened the first time a video is shown: nothing else needs them, and
// loading them would slow every start.
namespace VideoViewerModule {

// The library's one export, nimbrelCreateVideoViewer, of this type.
using Factory = QWidget *(const QString &filePath, QWidget *parent);

// A new video viewer for filePath; nullptr with *error set when the library cannot be opened.
QWidget *create(const QString &filePath, QWidget *parent, QString *error);

} // namespace VideoViewerModule
