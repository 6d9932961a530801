/*
 * Reads YAML text into an ordered JSON value. read first shields the characters libyaml would
 * refuse or fold, then feeds the parser's events one by one to a TreeBuilder. The builder keeps a
 * stack of the collections still open; a scalar is restored and typed, a collection is popped at
 * its end, and _deliver puts either into the collection around it, or makes it the document's
 * value when none is open. Copies for anchors and aliases draw on one budget for the whole stream.
 */
#include "YamlReader.h"

#include <yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const char *const kNullTag = "tag:yaml.org,2002:null";
const char *const kBoolTag = "tag:yaml.org,2002:bool";
const char *const kIntTag = "tag:yaml.org,2002:int";
const char *const kFloatTag = "tag:yaml.org,2002:float";

// Collections nest no deeper than this: copies and writes of values recurse, and no note
// stream needs more than a few levels.
constexpr std::size_t kMaxDepth = 256;
// What one value costs beyond its text, close to its size in memory.
constexpr std::size_t kValueCost = 64;
// Values copied for anchors and aliases may cost this much plus four times the text's size.
constexpr std::size_t kCopyBudget = 16 * 1024 * 1024;

// ---- Typing of plain scalars by the YAML core schema ----

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text fails, which is what refuses a lone "+" as an integer and "1e" as a real number.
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
    // The digits must already be checked against the base, as the fallback below does not test
    // them. A positive number takes the signed type up to 2^63 - 1 and the unsigned one up to 2^64
    // - 1.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error == std::errc() && end == digits.data() + digits.size()) {
        if (!negative)
            return magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                       ? OrderedJson(std::int64_t(magnitude))
                       : OrderedJson(magnitude);
        // The negative range reaches one further: for -9223372036854775808 the magnitude is 2^63,
        // and 0 - magnitude wraps to the bit pattern of the smallest signed value.
        if (magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1)
            return OrderedJson(std::int64_t(0 - magnitude));
    }
    double value = 0;
    // Or-ing with 0x20 turns a capital hex letter into a small one, so 'F' gives 'f' - 'a' + 10 =
    // 15.
    for (char c : digits)
        value = value * base + (isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    return OrderedJson(negative ? -value : value);
}

// [-+]?[0-9]+ | 0o[0-7]+ | 0x[0-9a-fA-F]+
std::optional<OrderedJson> coreInt(std::string_view s)
{
    // 0o17 gives 15, while 017 is decimal and gives 17. A sign is taken for decimal digits only,
    // so -0x1F is no integer and, untagged, ends as text.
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

    // Counts the digits on both sides of the point, since one side may be empty but not both: "1."
    // and ".5" pass, "." does not.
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
    // from_chars takes neither "+" nor a bare leading "."; parsing the normalised form is
    // exact and locale-free this way.
    std::string normal(negative ? "-" : "");
    if (intDigits == 0)
        normal += '0';
    normal.append(rest);
    double value = 0;
    std::from_chars(normal.data(), normal.data() + normal.size(), value);
    return value;
}

// A scalar's value by its tag (none for an untagged scalar) and whether it was written plain.
OrderedJson scalarValue(const char *tag, bool plain, std::string text)
{
    if (!tag) {
        if (!plain)
            return text;
        if (coreNull(text))
            return nullptr;
        if (const auto flag = coreBool(text))
            return *flag;
        // Integers are tried first because coreFloat accepts "12" too and would turn it into a
        // real number.
        if (auto integer = coreInt(text))
            return std::move(*integer);
        if (const auto real = coreFloat(text))
            return *real;
        return text;
    }
    const std::string_view name(tag);
    if (name == kNullTag)
        return nullptr;
    if (name == kBoolTag) {
        if (const auto flag = coreBool(text))
            return *flag;
        throw NimbrelError(QStringLiteral("Not a YAML boolean: ") + toQString(text));
    }
    if (name == kIntTag) {
        if (auto integer = coreInt(text))
            return std::move(*integer);
        throw NimbrelError(QStringLiteral("Not a YAML integer: ") + toQString(text));
    }
    if (name == kFloatTag) {
        // A whole number is fine under this tag and is widened, so "!!float 3" gives 3.0;
        // hexadecimal works too, which coreFloat alone would refuse.
        if (auto integer = coreInt(text))
            return double(*integer);
        if (const auto real = coreFloat(text))
            return *real;
        throw NimbrelError(QStringLiteral("Not a YAML number: ") + toQString(text));
    }
    // "!" (the explicit non-specific tag), "!!str", and tags of types unknown here: text.
    return text;
}

// ---- Characters the parser refuses or changes ----
//
// libyaml reads YAML 1.1: it refuses DEL, the C1 controls, U+FFFE and U+FFFF anywhere, and takes
// U+0085, U+2028 and U+2029 for line breaks, folding them inside quoted text. YAML 1.2 keeps
// them in quoted text, and our writer writes them unchanged. So each is shielded before
// parsing as a marker (U+10FFFD) and a stand-in (U+100000 plus its code), and restored in
// every scalar; the marker itself is shielded as marker, marker.

constexpr char16_t kMarkerHigh = 0xDBFF; // U+10FFFD in UTF-16
constexpr char16_t kMarkerLow = 0xDFFD;
const std::string_view kMarkerUtf8 = "\xF4\x8F\xBF\xBD";

bool needsShield(char16_t c)
{
    return (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF;
}

// Writes the marker, then U+100000 plus the code as a surrogate pair. For U+2028 the pair is
// 0xDBC0 + 8 and 0xDC00 + 0x28, which is U+102028.
void appendStandIn(QString &out, char16_t code)
{
    out += QChar(kMarkerHigh);
    out += QChar(kMarkerLow);
    out += QChar(char16_t(0xDBC0 + (code >> 10)));
    out += QChar(char16_t(0xDC00 + (code & 0x3FF)));
}

// The text with every character above shielded; none when there is none.
std::optional<QString> shielded(const QString &text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    auto atMarker = [&](qsizetype at) {
        return text[at].unicode() == kMarkerHigh && at + 1 < size && text[at + 1].unicode() == kMarkerLow;
    };
    while (i < size && !needsShield(text[i].unicode()) && !atMarker(i))
        ++i;
    if (i == size)
        return std::nullopt;
    QString out = text.left(i);
    for (; i < size; ++i) {
        if (needsShield(text[i].unicode())) {
            appendStandIn(out, text[i].unicode());
        } else if (atMarker(i)) {
            appendStandIn(out, 0xFFFD);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void appendUtf8(std::string &out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

std::string restored(std::string text)
{
    std::size_t at = text.find(kMarkerUtf8);
    if (at == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (at != std::string::npos) {
        out.append(text, from, at - from);
        const std::size_t next = at + kMarkerUtf8.size();
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[next + k]); };
        // U+100000 to U+10FFFF is F4 and then a byte from 80 to 8F. F4 82 80 A8 gives 2 << 12, 0
        // << 6 and 0x28, together U+2028.
        if (next + 4 <= text.size() && byte(0) == 0xF4 && (byte(1) & 0xF0) == 0x80) {
            const char32_t code = ((byte(1) & 0x0F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
            if (code == 0xFFFD)
                out.append(kMarkerUtf8);
            else
                appendUtf8(out, code);
            from = next + 4;
        } else {
            out.append(kMarkerUtf8);
            from = next;
        }
        at = text.find(kMarkerUtf8, from);
    }
    out.append(text, from);
    return out;
}

// ---- Building the value ----

struct ParserDeleter {
    void operator()(yaml_parser_t *parser) const
    {
        yaml_parser_delete(parser);
        delete parser;
    }
};

// Frees the event's strings on every way out, a throw from the builder included. It cannot be
// copied, as two copies would free the same strings.
struct Event : yaml_event_t {
    Event() : yaml_event_t{} {}
    ~Event() { yaml_event_delete(this); }
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;
};

std::string textOf(const yaml_char_t *text) { return text ? reinterpret_cast<const char *>(text) : ""; }

// Builds the values of one stream from its events, keeping the root of the first document.
class TreeBuilder {
public:
    // sourceSize counts UTF-8 bytes after shielding; a text of 1 MiB may spend 16 + 4 = 20 MiB on
    // copies.
    TreeBuilder(std::size_t sourceSize, bool shielded)
        : _copyBudget(kCopyBudget + 4 * sourceSize), _shielded(shielded)
    {
    }

    // Takes one event; true once the stream has ended.
    bool take(const yaml_event_t &event)
    {
        switch (event.type) {
        case YAML_DOCUMENT_START_EVENT:
            ++_documents;
            _anchors.clear();
            _open.clear();
            break;
        case YAML_DOCUMENT_END_EVENT:
            // An empty document after the first ("---" at the end) holds nothing to lose.
            if (_documents > 1 && !_last.is_null())
                throw NimbrelError(QStringLiteral("YAML must contain a single document"));
            if (_documents == 1)
                _root = std::move(_last);
            _last = nullptr;
            break;
        case YAML_SCALAR_EVENT: {
            const auto &scalar = event.data.scalar;
            std::string text(reinterpret_cast<const char *>(scalar.value), scalar.length);
            // Without shielding the source held no marker, so one found here was written as an
            // escape and must stay.
            if (_shielded)
                text = restored(std::move(text));
            const bool plain = scalar.style == YAML_PLAIN_SCALAR_STYLE;
            const char *tag = reinterpret_cast<const char *>(scalar.tag);
            // The merge test and the weight come before scalarValue, which takes the text over. A
            // quoted "<<" is an ordinary key.
            const bool mergeKey = plain && !tag && text == "<<";
            const std::size_t weight = kValueCost + text.size();
            OrderedJson value = scalarValue(tag, plain, std::move(text));
            _remember(scalar.anchor, value, weight);
            _deliver(std::move(value), weight, mergeKey);
            break;
        }
        case YAML_SEQUENCE_START_EVENT:
            _begin(OrderedJson::array(), event.data.sequence_start.anchor);
            break;
        case YAML_MAPPING_START_EVENT:
            _begin(OrderedJson::object(), event.data.mapping_start.anchor);
            break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            _end();
            break;
        case YAML_ALIAS_EVENT:
            _alias(textOf(event.data.alias.anchor));
            break;
        case YAML_STREAM_END_EVENT:
            return true;
        default:
            break;
        }
        return false;
    }

    OrderedJson root() { return std::move(_root); }

private:
    // A collection still being read. Its weight grows with each value delivered into it, so it is
    // known by the time the end arrives.
    struct Frame {
        OrderedJson value; // a list or a map
        std::string anchor;
        bool anchored = false;
        std::size_t weight = kValueCost;
        // Maps only: the key read last, waiting for its value.
        std::optional<std::string> key;
        bool mergePending = false;
        // Names already in the map, for finding duplicates without a search; it must match the
        // entries, since _addEntry appends unchecked.
        std::unordered_set<std::string> names;
        std::vector<OrderedJson> merged;
    };
    struct Anchored {
        OrderedJson value;
        std::size_t weight;
    };

    void _begin(OrderedJson value, const yaml_char_t *anchor)
    {
        if (_stack.size() >= kMaxDepth)
            throw NimbrelError(QStringLiteral("YAML nests deeper than %1 levels").arg(kMaxDepth));
        Frame frame;
        frame.value = std::move(value);
        if (anchor) {
            frame.anchor = textOf(anchor);
            frame.anchored = true;
            // Marks the name as unfinished, which lets _alias refuse "&a [*a]".
            _open.insert(frame.anchor);
        }
        _stack.push_back(std::move(frame));
    }

    void _end()
    {
        Frame frame = std::move(_stack.back());
        _stack.pop_back();
        // Merging comes before the anchor's copy, so aliases of this map carry the merged keys as
        // well.
        if (frame.value.is_object())
            _applyMerges(frame);
        if (frame.anchored) {
            _spend(frame.weight);
            _open.erase(frame.anchor);
            _anchors[frame.anchor] = Anchored{frame.value, frame.weight};
        }
        _deliver(std::move(frame.value), frame.weight, false);
    }

    void _remember(const yaml_char_t *anchor, const OrderedJson &value, std::size_t weight)
    {
        if (!anchor)
            return;
        _spend(weight);
        const std::string name = textOf(anchor);
        // A scalar is complete at once, so the name leaves _open even if a collection around it
        // uses the same one: in "&a [&a 1, *a]" the alias gives 1.
        _open.erase(name);
        _anchors[name] = Anchored{value, weight};
    }

    void _alias(const std::string &name)
    {
        // The latest node of that name counts; while it is still being read, the alias would
        // hold itself.
        if (_open.count(name))
            throw NimbrelError(QStringLiteral("YAML alias *%1 refers to a node that holds it").arg(toQString(name)));
        const auto found = _anchors.find(name);
        if (found == _anchors.end())
            throw NimbrelError(QStringLiteral("Failed to parse YAML: unknown alias *%1").arg(toQString(name)));
        const Anchored &anchored = found->second;
        _spend(anchored.weight);
        // A copy goes out, as later aliases may need the stored value. The parent gains the full
        // weight: ten aliases of a node weighing 1,000 make a list of 64 + 10,000, and aliases of
        // that list cost accordingly.
        _deliver(OrderedJson(anchored.value), anchored.weight, false);
    }

    // Every copy made for an anchor or an alias is paid for by the bytes it takes.
    void _spend(std::size_t weight)
    {
        // Compared before subtracting, as the unsigned budget would wrap around.
        if (weight > _copyBudget)
            throw NimbrelError(QStringLiteral("YAML aliases expand too far"));
        _copyBudget -= weight;
    }

    static void _addEntry(Frame &map, std::string name, OrderedJson value)
    {
        map.names.insert(name);
        // Appended directly: the ordered map's own insert searches every key first.
        auto &entries = static_cast<OrderedJson::object_t::Container &>(map.value.get_ref<OrderedJson::object_t &>());
        entries.emplace_back(std::move(name), std::move(value));
    }

    // Keys written in the map win over merged ones; earlier merged maps win over later.
    static void _applyMerges(Frame &map)
    {
        // Runs when the map has ended, so keys written after "<<" win too. {a: 1, <<: [{a: 2, b:
        // 3}, {b: 4, c: 5}]} gives a 1, b 3 and c 5: _addEntry records b, so the second b is
        // skipped. Merged keys land after written ones.
        for (OrderedJson &source : map.merged)
            for (auto &[name, item] : source.get_ref<OrderedJson::object_t &>())
                if (!map.names.count(name))
                    _addEntry(map, name, std::move(item));
    }

    // In a map, keys and values arrive by turns, and the tests below depend on their order. A
    // waiting "<<" or key claims the value first; only then can it be a merge key or a new key, so
    // in "a: <<" the "<<" is plain text.
    void _deliver(OrderedJson value, std::size_t weight, bool mergeKey)
    {
        if (_stack.empty()) {
            _last = std::move(value);
            return;
        }
        Frame &parent = _stack.back();
        parent.weight += weight;
        if (parent.value.is_array()) {
            parent.value.push_back(std::move(value));
            return;
        }
        if (parent.mergePending) {
            parent.mergePending = false;
            _merge(parent, std::move(value));
            return;
        }
        if (parent.key) {
            std::string name = std::move(*parent.key);
            parent.key.reset();
            _addEntry(parent, std::move(name), std::move(value));
            return;
        }
        if (mergeKey) {
            parent.mergePending = true;
            return;
        }
        // An untagged number is no key, so "1: x" is refused while a quoted 1 passes.
        if (!value.is_string())
            throw NimbrelError(QStringLiteral("YAML map keys must be text, not ")
                               + toQString(value.is_null() ? std::string("null") : value.dump()));
        std::string &name = value.get_ref<std::string &>();
        if (parent.names.count(name))
            throw NimbrelError(QStringLiteral("Duplicate key in YAML map: ") + toQString(name));
        parent.key = std::move(name);
    }

    // Takes one map or a list of maps, keeping the list's order, which decides precedence in
    // _applyMerges. An empty list merges nothing; null or a nested list is refused.
    static void _merge(Frame &map, OrderedJson source)
    {
        if (source.is_object()) {
            map.merged.push_back(std::move(source));
            return;
        }
        if (!source.is_array())
            throw NimbrelError(QStringLiteral("A YAML merge key takes maps only"));
        for (OrderedJson &item : source) {
            if (!item.is_object())
                throw NimbrelError(QStringLiteral("A YAML merge key takes maps only"));
            map.merged.push_back(std::move(item));
        }
    }

    std::vector<Frame> _stack;
    std::unordered_map<std::string, Anchored> _anchors;
    // Anchor names whose latest node is still being read.
    std::unordered_set<std::string> _open;
    std::size_t _copyBudget;
    bool _shielded;
    int _documents = 0;
    // The finished value of the current document, set by _deliver when no collection is open and
    // taken at the document's end.
    OrderedJson _last;
    OrderedJson _root;
};

QString parserError(const yaml_parser_t &parser)
{
    QString message = QString::fromUtf8(parser.problem ? parser.problem : "unknown error");
    if (parser.context)
        message = QString::fromUtf8(parser.context) + QStringLiteral(", ") + message;
    return message + QStringLiteral(" (line %1, column %2)")
                         .arg(parser.problem_mark.line + 1)
                         .arg(parser.problem_mark.column + 1);
}

} // namespace

namespace YamlReader {

OrderedJson read(const QString &text)
{
    const std::optional<QString> shield = shielded(text);
    // The parser keeps a pointer into this string, so it must outlive the parser; declared
    // earlier, it is destroyed later.
    const std::string source = (shield ? *shield : text).toStdString();

    std::unique_ptr<yaml_parser_t, ParserDeleter> parser(new yaml_parser_t);
    if (!yaml_parser_initialize(parser.get())) {
        delete parser.release();
        throw NimbrelError(QStringLiteral("Failed to parse YAML: cannot start the reader"));
    }
    yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char *>(source.data()),
                                 source.size());
    yaml_parser_set_encoding(parser.get(), YAML_UTF8_ENCODING);

    TreeBuilder builder(source.size(), shield.has_value());
    for (;;) {
        // A fresh event each round, so its strings are freed before the next is parsed; the
        // builder has copied what it needs by then.
        Event event;
        if (!yaml_parser_parse(parser.get(), &event))
            throw NimbrelError(QStringLiteral("Failed to parse YAML: ") + parserError(*parser));
        if (builder.take(event))
            break;
    }
    return builder.root();
}

} // namespace YamlReader
