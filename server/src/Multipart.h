#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// One part of a multipart/form-data body. The data is a view into the body, which must outlive it.
struct MultipartPart {
    QString name;
    QString fileName;
    bool hasFileName = false;
    QByteArrayView data;
};

// A parser for multipart/form-data bodies held in memory (RFC 7578).
namespace Multipart {

// The boundary of a "multipart/form-data; boundary=..." content type, or an empty text.
QByteArray boundaryOf(const QByteArray &contentType);
// The parts of body, in order. Throws NimbrelError when the body does not follow the format.
QList<MultipartPart> parse(const QByteArray &body, const QByteArray &boundary);

} // namespace Multipart
