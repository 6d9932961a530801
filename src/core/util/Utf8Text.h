#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// UTF-8 text taken exactly: every character kept, a leading U+FEFF (the byte-order mark)
// included, which Qt's plain conversions drop. Writing the text back as UTF-8 gives back the
// same bytes, the mark with them.

// The text of the bytes; an invalid sequence becomes U+FFFD.
QString utf8Text(QByteArrayView bytes);
// The text of the bytes; none when they are not valid UTF-8.
std::optional<QString> strictUtf8Text(QByteArrayView bytes);
