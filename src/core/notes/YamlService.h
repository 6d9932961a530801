#pragma once

#include "core/notes/Note.h"
#include "core/util/Json.h"

#include <QString>
#include <string>

// Reads and writes note streams (".yaml" files holding a list of notes). Stateless: every
// operation is static; instance() exists for callers that want the service object.
//
// Reading accepts any YAML document of the right shape (block or flow collections, every
// scalar style, comments, anchors and aliases, "<<" merge keys), typed by the YAML core
// schema: a plain scalar that reads as a number, true/false or null is not text, so
// "- text: 5" fails while "- text: '5'" is the text "5".
//
// Writing always produces the same block layout, three lines per note:
//     "- " LF, "  text: " quoted text LF, "  icon: " quoted icon LF
// with double-quoted scalars that escape backslash, double quote, LF, CR, tab and every other
// character below U+0020 (as "\xhh"); all other characters are written unchanged as UTF-8.
// An empty list is the empty text.
class YamlService {
public:
    static YamlService &instance();

    // The root of the YAML document as a value, as YamlReader::read gives it: a list, a map
    // (text keys only), or a scalar typed by the core schema; null for an empty document.
    // Throws NimbrelError: "Failed to parse YAML: <reader error>" for malformed YAML, and a
    // plain message for a map key that is not text, a duplicate key, several documents,
    // nesting too deep, an alias inside its own node or aliases that expand too far.
    static OrderedJson parse(const QString &text);

    // The notes of a stream, in document order. Throws NimbrelError whose message begins
    // with "Failed to parse notes from YAML: ", followed by the cause, e.g. "YAML must
    // contain a list of notes" (root is not a list, or the text is empty) or "Invalid YAML
    // format for Note" (an element is not a map). One bad element fails the whole stream.
    static NoteList notesFromYaml(const QString &text);

    // The file text of a stream. Throws NimbrelError "Failed to convert notes to YAML: ..."
    // (well-formed notes never fail).
    static QString notesToYaml(const NoteList &notes);

    // A list written in block layout at level 0; any other value as its plain text form
    // (text as it is, numbers as digits, "true"/"false", "null").
    static QString toYamlString(const OrderedJson &value);

    // One text as a YAML double-quoted scalar, quotes included.
    static std::string quoted(const std::string &text);

private:
    static void _listToYaml(std::string &out, const OrderedJson &list, int level);
    static void _mapToYaml(std::string &out, const OrderedJson &map, int level);
    static void _valueToYaml(std::string &out, const OrderedJson &value, int level);
    static std::string _plainText(const OrderedJson &value);
};
