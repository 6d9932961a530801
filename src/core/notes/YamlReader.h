#pragma once

#include "core/util/Json.h"

#include <QString>

// Turns YAML text into a value, holding up under any bytes: the C reference parser (libyaml)
// reads the text event by event, and the tree is built without recursion, with a depth limit,
// aliases budgeted by the bytes they expand to, and aliases to a node that holds them refused.
//
// The value is the root of the single document: a list, a map (text keys only, "<<" merge keys
// applied), or a scalar typed by the YAML core schema (a plain scalar that reads as a number,
// true/false or null is that; quoted, block and "!"-tagged scalars are text); null for an empty
// text. Throws NimbrelError: "Failed to parse YAML: <reader error>" for malformed YAML, and a
// plain message for a map key that is not text, a duplicate key, several documents, nesting
// too deep, an alias to its own node, or aliases that expand too far.
namespace YamlReader {
OrderedJson read(const QString &text);
}
