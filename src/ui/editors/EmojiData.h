#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The fixed table of emoji offered as note icons, in the order the picker shows them, with
// their English names (lower case; the common short name without "and" and "with"). Each key
// is one code point, without variation selector, skin tone or joiner. Names are not unique.
class EmojiData {
public:
    struct Entry {
        QString emoji;
        QString name;
    };

    // The whole table, in order (174 rows).
    static const QList<Entry> &table();
    // A new list of every emoji of the table, in table order.
    static QStringList availableEmojis();
    // The emoji's name, or none when the text is not exactly a key of the table.
    static std::optional<QString> getName(const QString &emoji);
    // The emoji, in table order, whose lower-case name contains the lower-case query (not
    // trimmed). An empty query yields every emoji.
    static QStringList search(const QString &query);
};
