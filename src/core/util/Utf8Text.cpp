#include "Utf8Text.h"

#include <QStringDecoder>

namespace {
const QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
} // namespace

QString utf8Text(QByteArrayView bytes)
{
    // The plain conversion is quicker, and drops nothing from text without a leading mark.
    if (!bytes.startsWith(kByteOrderMark))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

std::optional<QString> strictUtf8Text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
