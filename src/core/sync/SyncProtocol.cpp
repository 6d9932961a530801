/*
 * Joins a direction prefix to a server path, so an upload and a download of one path get separate
 * keys.
 */
#include "SyncProtocol.h"

namespace SyncProtocol {

QString transferId(Direction direction, const QString &serverPath)
{
    return (direction == Direction::upload ? QStringLiteral("upload_") : QStringLiteral("download_")) + serverPath;
}

} // namespace SyncProtocol
