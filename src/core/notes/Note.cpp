/*
 * Turns a note into an ordered map and back; reading checks that the value is a map, then takes
 * each text through textField, whose error message names the wrong type through kindOf.
 */
#include "Note.h"

namespace {
QString kindOf(const OrderedJson &value)
{
    if (value.is_boolean())
        return QStringLiteral("true/false");
    if (value.is_number())
        return QStringLiteral("a number");
    if (value.is_array())
        return QStringLiteral("a list");
    if (value.is_object())
        return QStringLiteral("a map");
    return QStringLiteral("not text");
}

QString textField(const OrderedJson &map, const char *key)
{
    const auto it = map.find(key);
    // A missing key and an explicit null both read as empty text; a number such as 5 is refused
    // rather than converted.
    if (it == map.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw NimbrelError(QStringLiteral("The note's \"%1\" must be text, not %2")
                               .arg(QLatin1String(key), kindOf(*it)));
    return toQString(it->get_ref<const std::string &>());
}
} // namespace

OrderedJson Note::toJson() const
{
    OrderedJson map = OrderedJson::object();
    map["text"] = toStdString(_text);
    map["icon"] = toStdString(_icon);
    return map;
}

Note Note::fromJson(const OrderedJson &map)
{
    if (!map.is_object())
        throw NimbrelError(QStringLiteral("Invalid YAML format for Note"));
    return Note(textField(map, "text"), textField(map, "icon"));
}
