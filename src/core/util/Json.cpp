/*
 * Parses and writes OrderedJson values and reads typed members out of them, with parser errors
 * turned into NimbrelError. The typed getters share valueOf, which treats a missing key and a null
 * alike and leaves it to each getter whether that is an error or the fallback; a value of another
 * type ends in wrongType.
 */
#include "Json.h"

namespace {
// Never returns, so callers may use the value right after the check that led here.
[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw NimbrelError(QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected)));
}

// The pointer leads into object and is good only while object lives unchanged.
const OrderedJson *valueOf(const OrderedJson &object, const char *key)
{
    if (!object.is_object())
        throw NimbrelError(QStringLiteral("Expected a JSON object"));
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}
} // namespace

OrderedJson parseJson(const QByteArray &text)
{
    // Copies, comparisons and writes of a value recurse through its levels: a value nested
    // deeper than any of our formats is refused while it is read.
    const OrderedJson::parser_callback_t depthLimit = [](int depth, OrderedJson::parse_event_t event,
                                                         OrderedJson &) {
        // depth counts the containers already open, 0 for the outermost, so 64 nested arrays pass
        // and the 65th is refused at its opening bracket.
        if (depth >= kMaxJsonDepth
            && (event == OrderedJson::parse_event_t::object_start || event == OrderedJson::parse_event_t::array_start))
            throw NimbrelError(QStringLiteral("FormatException: JSON nests deeper than %1 levels").arg(kMaxJsonDepth));
        return true;
    };
    try {
        return OrderedJson::parse(text.constData(), text.constData() + text.size(), depthLimit);
    } catch (const nlohmann::json::exception &error) {
        // The depth limit's NimbrelError is no nlohmann exception, so it passes this handler with
        // its message unchanged.
        throw NimbrelError(QStringLiteral("FormatException: %1").arg(QString::fromUtf8(error.what())));
    }
}

QByteArray dumpCompactJson(const OrderedJson &value)
{
    // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString requiredString(const OrderedJson &object, const char *key)
{
    const OrderedJson *value = valueOf(object, key);
    // A missing key or a null gets the same message as a wrong type.
    if (!value || !value->is_string())
        wrongType(key, "text");
    return toQString(value->get<std::string>());
}

QString stringOr(const OrderedJson &object, const char *key, const QString &fallback)
{
    const OrderedJson *value = valueOf(object, key);
    if (!value)
        return fallback;
    if (!value->is_string())
        wrongType(key, "text");
    return toQString(value->get<std::string>());
}

QStringList stringListOr(const OrderedJson &object, const char *key)
{
    const OrderedJson *value = valueOf(object, key);
    if (!value)
        return {};
    if (!value->is_array())
        wrongType(key, "a list of texts");
    QStringList list;
    for (const auto &item : *value) {
        // One item that is not text refuses the whole list; nothing is skipped.
        if (!item.is_string())
            wrongType(key, "a list of texts");
        list << toQString(item.get<std::string>());
    }
    return list;
}

bool boolOr(const OrderedJson &object, const char *key, bool fallback)
{
    const OrderedJson *value = valueOf(object, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        wrongType(key, "true or false");
    return value->get<bool>();
}

OrderedJson stringListToJson(const QStringList &list)
{
    OrderedJson array = OrderedJson::array();
    for (const QString &item : list)
        array.push_back(toStdString(item));
    return array;
}
