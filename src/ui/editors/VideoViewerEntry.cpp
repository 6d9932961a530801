// The entry point of the video viewer's own library, found by name when a video is first shown.
#include "VideoPlayerEditor.h"
#include "VideoViewerModule.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT QWidget *nimbrelCreateVideoViewer(const QString &filePath, QWidget *parent)
{
    return new VideoPlayerEditor(filePath, parent);
}
static_assert(std::is_same_v<decltype(nimbrelCreateVideoViewer), VideoViewerModule::Factory>);
