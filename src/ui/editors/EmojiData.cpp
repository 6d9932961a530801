/*
 * Holds the emoji and their names as compile-time rows and answers lookups and searches on them.
 * The first call to any of the public functions converts the rows into an Index, which then stays
 * unchanged for the rest of the run. table, availableEmojis and search walk its list and so keep
 * the order of the rows, while getName goes through its hash. To add an emoji, a new row is
 * enough, as both containers are filled from the same loop.
 */
#include "EmojiData.h"

#include <QHash>

namespace {
// One source row. Both pointers refer to zero-terminated literals, so the rows need no
// construction at start-up and the conversion below can find the end of each text by itself.
struct Row {
    // UTF-32, so one array element is one code point. In a QString the same emoji may take two
    // units: U+1F4DD becomes D83D DCDD, while U+2705 stays a single unit.
    const char32_t *emoji;
    const char16_t *name;
};

// The picker's order. Rows 1 to 55 are the note-taking and office set; the rest are runs of
// newer code points, each run in ascending order.
constexpr Row kRows[] = {
        {U"\U00002705", u"check mark"},
        {U"\U00002714", u"heavy check mark"},
        {U"\U00002611", u"check box"},
        {U"\U0001F4DD", u"memo"},
        {U"\U0001F4CB", u"clipboard"},
        {U"\U0001F4C3", u"page curl"},
        {U"\U0001F4C4", u"page facing up"},
        {U"\U0001F4D1", u"bookmark tabs"},
        {U"\U0001F5D2", u"spiral notepad"},
        {U"\U0001F4D4", u"notebook"},
        {U"\U0001F4D5", u"closed book"},
        {U"\U0001F4D9", u"orange book"},
        {U"\U0001F4DA", u"books"},
        {U"\U0001F4CC", u"pushpin"},
        {U"\U0001F4CD", u"round pushpin"},
        {U"\U0001F4CE", u"paperclip"},
        {U"\U0001F587", u"linked paperclips"},
        {U"\U0001F4D2", u"ledger"},
        {U"\U0001F4D3", u"notebook"},
        {U"\U0001F4D6", u"open book"},
        {U"\U0001F4D7", u"green book"},
        {U"\U0001F4D8", u"blue book"},
        {U"\U0001F4DC", u"scroll"},
        {U"\U0001F4F0", u"newspaper"},
        {U"\U0001F5DE", u"rolled-up newspaper"},
        {U"\U0001F4F1", u"mobile phone"},
        {U"\U0001F4F2", u"mobile phone arrow"},
        {U"\U0001F4BB", u"laptop"},
        {U"\U0001F5A5", u"desktop computer"},
        {U"\U0001F5A8", u"printer"},
        {U"\U0001F4BE", u"floppy disk"},
        {U"\U0001F4BF", u"optical disk"},
        {U"\U0001F4C0", u"dvd"},
        {U"\U0001F4BD", u"computer disk"},
        {U"\U0001F4C1", u"file folder"},
        {U"\U0001F4C2", u"open file folder"},
        {U"\U0001F5C2", u"card index dividers"},
        {U"\U0001F5C3", u"card file box"},
        {U"\U0001F5C4", u"file cabinet"},
        {U"\U0001F5D1", u"wastebasket"},
        {U"\U0001F512", u"locked"},
        {U"\U0001F513", u"unlocked"},
        {U"\U0001F50F", u"locked pen"},
        {U"\U0001F510", u"locked key"},
        {U"\U0001F511", u"key"},
        {U"\U0001F5DD", u"old key"},
        {U"\U0001F528", u"hammer"},
        {U"\U0001F6E0", u"hammer wrench"},
        {U"\U0001F5E1", u"dagger"},
        {U"\U0001F52B", u"water pistol"},
        {U"\U0001F3F9", u"bow arrow"},
        {U"\U0001F6E1", u"shield"},
        {U"\U0001F527", u"wrench"},
        {U"\U0001F529", u"nut bolt"},
        {U"\U0001F5DC", u"clamp"},
        {U"\U0001F9ED", u"compass"},
        {U"\U0001F9F1", u"brick"},
        {U"\U0001F9F2", u"magnet"},
        {U"\U0001F9F3", u"luggage"},
        {U"\U0001F9F4", u"lotion bottle"},
        {U"\U0001F9F5", u"thread"},
        {U"\U0001F9F6", u"yarn"},
        {U"\U0001F9F7", u"safety pin"},
        {U"\U0001F9F8", u"teddy bear"},
        {U"\U0001F9F9", u"broom"},
        {U"\U0001F9FA", u"basket"},
        {U"\U0001F9FB", u"roll of paper"},
        {U"\U0001F9FC", u"soap"},
        {U"\U0001F9FD", u"sponge"},
        {U"\U0001F9FE", u"receipt"},
        {U"\U0001F9FF", u"nazar amulet"},
        {U"\U0001FA70", u"ballet shoes"},
        {U"\U0001FA71", u"one-piece swimsuit"},
        {U"\U0001FA72", u"briefs"},
        {U"\U0001FA73", u"shorts"},
        {U"\U0001FA74", u"thong sandal"},
        {U"\U0001FA75", u"light blue heart"},
        {U"\U0001FA76", u"grey heart"},
        {U"\U0001FA77", u"pink heart"},
        {U"\U0001FA78", u"drop of blood"},
        {U"\U0001FA79", u"adhesive bandage"},
        {U"\U0001FA7A", u"stethoscope"},
        {U"\U0001FA7B", u"x-ray"},
        {U"\U0001FA7C", u"crutch"},
        {U"\U0001FA7D", u"test tube"},
        {U"\U0001FA80", u"yo-yo"},
        {U"\U0001FA81", u"kite"},
        {U"\U0001FA82", u"parachute"},
        {U"\U0001FA83", u"boomerang"},
        {U"\U0001FA84", u"magic wand"},
        {U"\U0001FA85", u"pi\u00f1ata"},
        {U"\U0001FA86", u"nesting dolls"},
        {U"\U0001FA87", u"maracas"},
        {U"\U0001FA88", u"flute"},
        {U"\U0001FA90", u"ringed planet"},
        {U"\U0001FA91", u"chair"},
        {U"\U0001FA92", u"razor"},
        {U"\U0001FA93", u"axe"},
        {U"\U0001FA94", u"diya lamp"},
        {U"\U0001FA95", u"banjo"},
        {U"\U0001FA96", u"military helmet"},
        {U"\U0001FA97", u"accordion"},
        {U"\U0001FA98", u"long drum"},
        {U"\U0001FA99", u"coin"},
        {U"\U0001FA9A", u"carpentry saw"},
        {U"\U0001FA9B", u"screwdriver"},
        {U"\U0001FA9C", u"ladder"},
        {U"\U0001FA9D", u"hook"},
        {U"\U0001FA9E", u"mirror"},
        {U"\U0001FA9F", u"window"},
        {U"\U0001FAA0", u"plunger"},
        {U"\U0001FAA1", u"sewing needle"},
        {U"\U0001FAA2", u"knot"},
        {U"\U0001FAA3", u"bucket"},
        {U"\U0001FAA4", u"mouse trap"},
        {U"\U0001FAA5", u"toothbrush"},
        {U"\U0001FAA6", u"headstone"},
        {U"\U0001FAA7", u"placard"},
        {U"\U0001FAA8", u"rock"},
        {U"\U0001FAA9", u"mirror ball"},
        {U"\U0001FAAA", u"identification card"},
        {U"\U0001FAAB", u"low battery"},
        {U"\U0001FAAC", u"hamsa"},
        {U"\U0001FAAD", u"folding hand fan"},
        {U"\U0001FAAE", u"hair pick"},
        {U"\U0001FAAF", u"khanda"},
        {U"\U0001FAB0", u"fly"},
        {U"\U0001FAB1", u"worm"},
        {U"\U0001FAB2", u"beetle"},
        {U"\U0001FAB3", u"cockroach"},
        {U"\U0001FAB4", u"potted plant"},
        {U"\U0001FAB5", u"wood"},
        {U"\U0001FAB6", u"feather"},
        {U"\U0001FAB7", u"lotus"},
        {U"\U0001FAB8", u"coral"},
        {U"\U0001FAB9", u"empty nest"},
        {U"\U0001FABA", u"nest eggs"},
        {U"\U0001FABB", u"hyacinth"},
        {U"\U0001FABC", u"jellyfish"},
        {U"\U0001FAC0", u"anatomical heart"},
        {U"\U0001FAC1", u"lungs"},
        {U"\U0001FAC2", u"people hugging"},
        {U"\U0001FAC3", u"pregnant man"},
        {U"\U0001FAC4", u"pregnant person"},
        {U"\U0001FAC5", u"person crown"},
        {U"\U0001FAD0", u"blueberries"},
        {U"\U0001FAD1", u"bell pepper"},
        {U"\U0001FAD2", u"olive"},
        {U"\U0001FAD3", u"flatbread"},
        {U"\U0001FAD4", u"tamale"},
        {U"\U0001FAD5", u"fondue"},
        {U"\U0001FAD6", u"teapot"},
        {U"\U0001FAD7", u"pouring liquid"},
        {U"\U0001FAD8", u"beans"},
        {U"\U0001FAD9", u"jar"},
        {U"\U0001FADA", u"ginger root"},
        {U"\U0001FADB", u"pea pod"},
        {U"\U0001FAE0", u"melting face"},
        {U"\U0001FAE1", u"saluting face"},
        {U"\U0001FAE2", u"face with open eyes and hand over mouth"},
        {U"\U0001FAE3", u"face peeking eye"},
        {U"\U0001FAE4", u"face diagonal mouth"},
        {U"\U0001FAE5", u"dotted line face"},
        {U"\U0001FAE6", u"biting lip"},
        {U"\U0001FAE7", u"bubbles"},
        {U"\U0001FAE8", u"shaking face"},
        {U"\U0001FAE9", u"heart hands"},
        {U"\U0001FAF0", u"hand index finger thumb crossed"},
        {U"\U0001FAF1", u"rightwards hand"},
        {U"\U0001FAF2", u"leftwards hand"},
        {U"\U0001FAF3", u"palm down hand"},
        {U"\U0001FAF4", u"palm up hand"},
        {U"\U0001FAF5", u"index pointing at the viewer"},
        {U"\U0001FAF6", u"heart hands"},
};

// The converted rows in two shapes: a list for walking in order and a hash for finding a name by
// its emoji. Both must come from the same rows, or getName and search would disagree.
struct Index {
    QList<EmojiData::Entry> table;
    // Keyed by emoji and not by name, because names repeat: "notebook" belongs to both U+1F4D4 and
    // U+1F4D3.
    QHash<QString, QString> names;
};

// Gives access to the one shared Index. The reference stays valid until the statics are destroyed
// at program exit, which is why table can hand out a reference to its list.
const Index &index()
{
    // A function-local static is built on the first call, and the language makes that thread-safe.
    // Being const afterwards, it can be read without a lock.
    static const Index built = [] {
        Index result;
        result.table.reserve(qsizetype(std::size(kRows)));
        for (const Row &row : kRows) {
            EmojiData::Entry entry{QString::fromUcs4(row.emoji), QString::fromUtf16(row.name)};
            // This must come before the move below, which leaves entry without its strings. Were
            // an emoji listed twice, the hash would keep the later name while the list kept both
            // rows.
            result.names.insert(entry.emoji, entry.name);
            result.table.append(std::move(entry));
        }
        return result;
    }();
    return built;
}
} // namespace

const QList<EmojiData::Entry> &EmojiData::table() { return index().table; }

QStringList EmojiData::availableEmojis()
{
    QStringList emojis;
    emojis.reserve(table().size());
    for (const Entry &entry : table())
        emojis.append(entry.emoji);
    return emojis;
}

// The key must match unit for unit. U+2714 is found, but U+2714 followed by the selector U+FE0F
// gives no name, although EmojiImages can find a picture for such a text.
std::optional<QString> EmojiData::getName(const QString &emoji)
{
    const auto it = index().names.constFind(emoji);
    // A missing key is reported as nullopt and not as an empty string; callers that just want some
    // text add value_or.
    if (it == index().names.constEnd())
        return std::nullopt;
    return *it;
}

// Tests each row in turn and so needs no sorting. For example "key" finds "locked key", "key" and
// "old key", in that order, and "notebook" finds two emoji.
QStringList EmojiData::search(const QString &query)
{
    const QString needle = query.toLower();
    QStringList found;
    for (const Entry &entry : table())
        if (needle.isEmpty() || entry.name.toLower().contains(needle))
            found.append(entry.emoji);
    return found;
}
