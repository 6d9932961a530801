#pragma once

#include "core/util/Json.h"

#include <QList>
#include <QString>

// One note of a note stream: its text (may hold line breaks) and an optional icon, one emoji as
// text or "" for none. An immutable value: a change to a note replaces the record in the list.
class Note {
public:
    Note() = default;
    explicit Note(QString text, QString icon = {}) : _text(std::move(text)), _icon(std::move(icon)) {}

    const QString &text() const { return _text; }
    const QString &icon() const { return _icon; }

    // {"text": text, "icon": icon}, in that order: the order of the lines in the file.
    OrderedJson toJson() const;
    // Reads "text" and "icon" from a map; a missing or null value reads as "". Throws NimbrelError
    // when the value is not a map or when "text" or "icon" holds anything but text. Other keys
    // are ignored.
    static Note fromJson(const OrderedJson &map);

    bool operator==(const Note &) const = default;

private:
    QString _text;
    QString _icon;
};

// A note stream in memory, in file order.
using NoteList = QList<Note>;
