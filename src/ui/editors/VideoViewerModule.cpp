/*
 * Resolves the factory function of a separately loaded library and passes requests for a viewer
 * widget on to it.
 */
#include "VideoViewerModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace VideoViewerModule {

QWidget *create(const QString &filePath, QWidget *parent, QString *error)
{
    // Beside the data: <prefix>/bin/nimbrel opens <prefix>/lib/nimbrel/libnimbrel_video.so.
    static QLibrary library(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/nimbrel/nimbrel_video")));
    // Resolved once per process: a failed first attempt is remembered too, so later calls return
    // the error again.
    static const auto factory = reinterpret_cast<Factory *>(library.resolve("nimbrelCreateVideoViewer"));
    if (!factory) {
        *error = library.errorString();
        return nullptr;
    }
    return factory(filePath, parent);
}

} // namespace VideoViewerModule
