#include "YamlService.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const char *const kNullTag = "tag:yaml.org,2002:null";
const char *const kBoolTag = "tag:yaml.org,2002:bool";
const char *const kIntTag = "tag:yaml.org,2002:int";
const char *const kFloatTag = "tag:yaml.org,2002:float";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allOf(std::string_view text, bool (*test)(char))
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!test(c))
            return false;
    return true;
}

std::optional<bool> coreBool(std::string_view s)
{
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    return std::nullopt;
}

bool coreNull(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// Digits in the given base as an integer value; past 64 bits as a real number.
OrderedJson integerValue(std::string_view digits, int base, bool negative)
{
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error == std::errc() && end == digits.data() + digits.size()) {
        if (!negative)
            return magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                       ? OrderedJson(std::int64_t(magnitude))
                       : OrderedJson(magnitude);
        if (magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1)
            return OrderedJson(std::int64_t(0 - magnitude));
    }
    double value = 0;
    for (char c : digits)
        value = value * base + (isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    return OrderedJson(negative ? -value : value);
}

// [-+]?[0-9]+ | 0o[0-7]+ | 0x[0-9a-fA-F]+
std::optional<OrderedJson> coreInt(std::string_view s)
{
    if (s.size() > 2 && s[0] == '0' && s[1] == 'o'
        && allOf(s.substr(2), [](char c) { return c >= '0' && c <= '7'; }))
        return integerValue(s.substr(2), 8, false);
    if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && allOf(s.substr(2), [](char c) {
            return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
        }))
        return integerValue(s.substr(2), 16, false);
    const bool negative = !s.empty() && s[0] == '-';
    const std::string_view digits = !s.empty() && (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
    if (allOf(digits, isDigit))
        return integerValue(digits, 10, negative);
    return std::nullopt;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)? | [-+]?\.(inf|Inf|INF) | \.nan|\.NaN|\.NAN
std::optional<double> coreFloat(std::string_view s)
{
    if (s == ".nan" || s == ".NaN" || s == ".NAN")
        return std::numeric_limits<double>::quiet_NaN();
    const bool negative = !s.empty() && s[0] == '-';
    std::string_view rest = !s.empty() && (s[0] == '-' || s[0] == '+') ? s.substr(1) : s;
    if (rest == ".inf" || rest == ".Inf" || rest == ".INF")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    std::size_t i = 0;
    std::size_t intDigits = 0;
    std::size_t fractionDigits = 0;
    while (i < rest.size() && isDigit(rest[i]))
        ++i, ++intDigits;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && isDigit(rest[i]))
            ++i, ++fractionDigits;
    }
    if (intDigits == 0 && fractionDigits == 0)
        return std::nullopt;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        if (i < rest.size() && (rest[i] == '-' || rest[i] == '+'))
            ++i;
        if (!allOf(rest.substr(i), isDigit))
            return std::nullopt;
        i = rest.size();
    }
    if (i != rest.size())
        return std::nullopt;
    // from_chars takes neither "+" nor a bare leading "."; strtod-like parsing of the
    // normalised form is exact enough and locale-free this way.
    std::string normal(s.substr(0, s.size() - rest.size()) == "-" ? "-" : "");
    if (intDigits == 0)
        normal += '0';
    normal.append(rest);
    double value = 0;
    std::from_chars(normal.data(), normal.data() + normal.size(), value);
    return value;
}

std::string readerMessage(const YAML::Exception &error)
{
    std::string message = error.what();
    const std::string prefix = "yaml-cpp: ";
    if (message.rfind(prefix, 0) == 0)
        message.erase(0, prefix.size());
    return message;
}

// Turns the reader's tree into values, resolving the types of scalars by the core schema.
// Aliases share nodes in the reader's tree but are copied here, so the number of values made
// is bounded to keep a small document of nested aliases from filling the memory.
class Converter {
public:
    explicit Converter(std::size_t budget) : _budget(budget) {}

    OrderedJson value(const YAML::Node &node)
    {
        if (_budget == 0)
            throw NimbrelError(QStringLiteral("YAML aliases expand too far"));
        --_budget;
        switch (node.Type()) {
        case YAML::NodeType::Sequence: {
            OrderedJson list = OrderedJson::array();
            for (const YAML::Node &item : node)
                list.push_back(value(item));
            return list;
        }
        case YAML::NodeType::Map:
            return map(node);
        case YAML::NodeType::Scalar:
            return scalar(node.Tag(), node.Scalar());
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined:
            break;
        }
        return nullptr;
    }

private:
    static OrderedJson scalar(const std::string &tag, const std::string &text)
    {
        if (tag == "?") {
            if (coreNull(text))
                return nullptr;
            if (const auto flag = coreBool(text))
                return *flag;
            if (auto integer = coreInt(text))
                return std::move(*integer);
            if (const auto real = coreFloat(text))
                return *real;
            return text;
        }
        if (tag == kNullTag)
            return nullptr;
        if (tag == kBoolTag) {
            if (const auto flag = coreBool(text))
                return *flag;
            throw NimbrelError(QStringLiteral("Not a YAML boolean: ") + toQString(text));
        }
        if (tag == kIntTag) {
            if (auto integer = coreInt(text))
                return std::move(*integer);
            throw NimbrelError(QStringLiteral("Not a YAML integer: ") + toQString(text));
        }
        if (tag == kFloatTag) {
            if (auto integer = coreInt(text))
                return double(*integer);
            if (const auto real = coreFloat(text))
                return *real;
            throw NimbrelError(QStringLiteral("Not a YAML number: ") + toQString(text));
        }
        // "!" (a quoted or block scalar, or the explicit non-specific tag), "!!str", and tags
        // of types unknown here: the content is text.
        return text;
    }

    static bool isMergeKey(const YAML::Node &key)
    {
        return key.IsScalar() && key.Tag() == "?" && key.Scalar() == "<<";
    }

    OrderedJson map(const YAML::Node &node)
    {
        OrderedJson result = OrderedJson::object();
        std::vector<OrderedJson> merged;
        for (const auto &entry : node) {
            if (isMergeKey(entry.first)) {
                OrderedJson source = value(entry.second);
                if (source.is_object()) {
                    merged.push_back(std::move(source));
                    continue;
                }
                if (source.is_array()) {
                    for (OrderedJson &item : source) {
                        if (!item.is_object())
                            throw NimbrelError(QStringLiteral("A YAML merge key takes maps only"));
                        merged.push_back(std::move(item));
                    }
                    continue;
                }
                throw NimbrelError(QStringLiteral("A YAML merge key takes maps only"));
            }
            const OrderedJson key = value(entry.first);
            if (!key.is_string())
                throw NimbrelError(QStringLiteral("YAML map keys must be text, not ")
                                   + toQString(key.is_null() ? std::string("null") : key.dump()));
            const std::string &name = key.get_ref<const std::string &>();
            if (result.contains(name))
                throw NimbrelError(QStringLiteral("Duplicate key in YAML map: ") + toQString(name));
            result[name] = value(entry.second);
        }
        // Keys written in the map win over merged ones; earlier merged maps win over later.
        for (const OrderedJson &source : merged)
            for (const auto &[name, item] : source.items())
                if (!result.contains(name))
                    result[name] = item;
        return result;
    }

    std::size_t _budget;
};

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
    const std::string source = text.toStdString();
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(source);
    } catch (const YAML::Exception &error) {
        throw NimbrelError(QStringLiteral("Failed to parse YAML: ") + toQString(readerMessage(error)));
    }
    // An empty document after the first ("---" at the end) holds nothing to lose.
    for (std::size_t i = 1; i < documents.size(); ++i)
        if (!documents[i].IsNull())
            throw NimbrelError(QStringLiteral("YAML must contain a single document"));
    if (documents.empty())
        return nullptr;
    // Each value of the text costs at least one byte; far more values than bytes can only
    // come from aliases repeated inside aliases.
    Converter converter(1'000'000 + 16 * source.size());
    return converter.value(documents.front());
}

NoteList YamlService::notesFromYaml(const QString &text)
{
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
