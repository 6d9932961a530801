#pragma once

#include "Error.h"
#include "Utf8Text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

// JSON whose key order is part of the file format: config, themes, clipboard, fingerprints.
using OrderedJson = nlohmann::ordered_json;

inline std::string toStdString(const QString &text) { return text.toStdString(); }
// Every character, a leading U+FEFF included.
inline QString toQString(const std::string &text) { return utf8Text(QByteArrayView(text.data(), qsizetype(text.size()))); }

// Values nested deeper than this are not read.
inline constexpr int kMaxJsonDepth = 64;

// Parses UTF-8 JSON text; throws NimbrelError with the parser's message when it is not JSON or
// nests deeper than kMaxJsonDepth.
OrderedJson parseJson(const QByteArray &text);
// Compact JSON (no spaces, no line breaks), UTF-8, non-ASCII characters written as they are.
QByteArray dumpCompactJson(const OrderedJson &value);

// Typed reads that throw NimbrelError naming the key when the value has another type.
// The "Or" forms give the fallback when the key is missing or null.
QString requiredString(const OrderedJson &object, const char *key);
QString stringOr(const OrderedJson &object, const char *key, const QString &fallback);
QStringList stringListOr(const OrderedJson &object, const char *key);
bool boolOr(const OrderedJson &object, const char *key, bool fallback);
OrderedJson stringListToJson(const QStringList &list);
