/*
 * Converts note lists to and from YAML text. Reading hands the text to YamlReader, checks that the
 * root is a list of maps and lets Note::fromJson build each note. Writing gathers the notes into
 * one JSON list and walks it, appending to a single string: _valueToYaml picks the form of a value
 * and calls back into the list and map writers, which put nested collections one level deeper.
 */
#include "YamlService.h"

#include "YamlReader.h"

#include <cmath>

namespace {

void indent(std::string &out, int level) { out.append(std::size_t(2 * level), ' '); }

bool isCollection(const OrderedJson &value) { return value.is_array() || value.is_object(); }

} // namespace

YamlService &YamlService::instance()
{
    static YamlService service;
    return service;
}

OrderedJson YamlService::parse(const QString &text)
{
    return YamlReader::read(text);
}

NoteList YamlService::notesFromYaml(const QString &text)
{
    // The reader, the two shape checks and Note::fromJson all fail through the catch below, so a
    // caller sees one exception type with one prefix.
    try {
        const OrderedJson root = parse(text);
        if (!root.is_array())
            throw NimbrelError(QStringLiteral("YAML must contain a list of notes"));
        NoteList notes;
        notes.reserve(qsizetype(root.size()));
        for (const OrderedJson &item : root) {
            if (!item.is_object())
                throw NimbrelError(QStringLiteral("Invalid YAML format for Note"));
            notes.append(Note::fromJson(item));
        }
        return notes;
    } catch (const std::exception &error) {
        throw NimbrelError(QStringLiteral("Failed to parse notes from YAML: ") + errorText(error));
    }
}

QString YamlService::notesToYaml(const NoteList &notes)
{
    try {
        OrderedJson list = OrderedJson::array();
        for (const Note &note : notes)
            list.push_back(note.toJson());
        return toYamlString(list);
    } catch (const std::exception &error) {
        throw NimbrelError(QStringLiteral("Failed to convert notes to YAML: ") + errorText(error));
    }
}

QString YamlService::toYamlString(const OrderedJson &value)
{
    // A root string is written bare, while a string inside a list goes through _valueToYaml and
    // gets quotes: the text a stays a, but a list holding it becomes - "a" and a line end.
    std::string out;
    if (value.is_array())
        _listToYaml(out, value, 0);
    else if (value.is_string())
        out = value.get_ref<const std::string &>();
    else
        out = _plainText(value);
    return QString::fromStdString(out);
}

void YamlService::_listToYaml(std::string &out, const OrderedJson &list, int level)
{
    // A nested collection starts on its own line and ends with the line break of its last item, so
    // none is added after it. A scalar stays on the line of its dash and needs the break.
    for (const OrderedJson &item : list) {
        indent(out, level);
        out += "- ";
        if (isCollection(item)) {
            out += '\n';
            _valueToYaml(out, item, level + 1);
        } else {
            _valueToYaml(out, item, level);
            out += '\n';
        }
    }
}

// Follows the line layout of _listToYaml, with the key and a colon in place of the dash. Inside a
// top-level list the level is 1, so keys start after two spaces.
void YamlService::_mapToYaml(std::string &out, const OrderedJson &map, int level)
{
    for (const auto &[key, item] : map.items()) {
        indent(out, level);
        out += key;
        out += ": ";
        if (isCollection(item)) {
            out += '\n';
            _valueToYaml(out, item, level + 1);
        } else {
            _valueToYaml(out, item, level);
            out += '\n';
        }
    }
}

void YamlService::_valueToYaml(std::string &out, const OrderedJson &value, int level)
{
    // Quoting each string keeps the text 5 or true from reading back as a number or a boolean.
    if (value.is_string())
        out += quoted(value.get_ref<const std::string &>());
    else if (value.is_object())
        _mapToYaml(out, value, level);
    else if (value.is_array())
        _listToYaml(out, value, level);
    else
        out += _plainText(value);
}

std::string YamlService::_plainText(const OrderedJson &value)
{
    // JSON has no spelling for NaN or infinity, so these get their YAML form before dump() is
    // reached.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number))
            return ".nan";
        if (std::isinf(number))
            return number < 0 ? "-.inf" : ".inf";
    }
    // Integers as digits, reals in their shortest exact form, true/false, null.
    return value.dump();
}

std::string YamlService::quoted(const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast matters where char is signed: the bytes of multi-byte UTF-8 characters
            // would be negative there and pass for control characters. Byte 0x1b has the digits 1
            // and b, so it becomes \x1b.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\x";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}
