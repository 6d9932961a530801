/*
 * Feeds YAML text and note lists to YamlService and checks both directions: what it reads, what it
 * refuses, how it types plain scalars and which bytes it writes. A test with a matching _data
 * function runs once for each row of it and fetches the row's values by column name. Reading is
 * checked with hand-written documents and writing against fixed bytes; the last test joins the
 * two, so that each sample text must come back as it was written. The tests share no state but
 * constants, so their order does not matter.
 */
#include "core/notes/YamlService.h"

#include <QtTest>

// Lets a NoteList travel in a test data column, which holds its values by meta type. The macro has
// to stand outside any namespace and before the first addColumn<NoteList>.
Q_DECLARE_METATYPE(NoteList)

namespace {
// Readable form of a stream for comparisons whose failures show what differs.
QStringList describe(const NoteList &notes)
{
    // Note("a", "b") becomes [a|b]. The two-argument arg() fills both places in one pass, so a
    // note text that itself holds %2 is not filled in again.
    QStringList lines;
    for (const Note &note : notes)
        lines << QStringLiteral("[%1|%2]").arg(note.text(), note.icon());
    return lines;
}

// For literals with characters beyond ASCII. The parentheses matter: u("x") calls this function,
// while u", " further down is a UTF-16 literal.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

const QString kPrefix = QStringLiteral("Failed to parse notes from YAML: ");
} // namespace

class TestYamlService : public QObject {
    Q_OBJECT
private slots:
    void readsNoteStreams_data();
    void readsNoteStreams();
    void rejectsWhatIsNoNoteStream_data();
    void rejectsWhatIsNoNoteStream();
    void typesScalarsByTheCoreSchema_data();
    void typesScalarsByTheCoreSchema();
    void writesExactBytes_data();
    void writesExactBytes();
    void writesNestedValuesInBlockLayout();
    void roundTripsEveryText_data();
    void roundTripsEveryText();
};

void TestYamlService::readsNoteStreams_data()
{
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<NoteList>("expected");

    // An empty list has to be written out to be read: empty text is refused, as the first row of
    // the rejected streams shows.
    QTest::newRow("empty flow list") << "[]" << NoteList{};
    QTest::newRow("empty map is an empty note") << "- {}" << NoteList{Note()};
    QTest::newRow("missing icon") << "- text: a" << NoteList{Note("a")};
    // A null, whether written ~, null or left blank, counts like a missing key and gives an empty
    // string.
    QTest::newRow("null values") << "- text: ~\n  icon: null\n- text:\n" << NoteList{Note(), Note()};
    QTest::newRow("flow document") << "[{text: a, icon: b}, {icon: c}]" << NoteList{Note("a", "b"), Note("", "c")};
    // Quotes or the !!str tag make the 5 text; the same 5 written plain is refused as a number in
    // rejectsWhatIsNoNoteStream.
    QTest::newRow("quoted number is text") << "- text: '5'\n- text: \"5\"\n- text: !!str 5"
                                           << NoteList{Note("5"), Note("5"), Note("5")};
    // YAML 1.1 reads yes and on as booleans and 1_000 and 0b11 as integers. The core schema of
    // YAML 1.2 does not, so such notes keep their words.
    QTest::newRow("plain words other schemas would type")
        << "- text: yes\n- text: on\n- text: 1_000\n- text: 0b11\n- text: .5x"
        << NoteList{Note("yes"), Note("on"), Note("1_000"), Note("0b11"), Note(".5x")};
    // Only text and icon have to be text; values under other keys may be of any kind.
    QTest::newRow("extra keys ignored") << "- {text: a, icon: b, done: true, tags: [x, {y: 1}]}"
                                        << NoteList{Note("a", "b")};
    QTest::newRow("quoted keys") << "- \"text\": a\n  'icon': b" << NoteList{Note("a", "b")};
    // The | block keeps its line breaks, |- drops the last one, and > turns a single break into a
    // space. The extra blank before "indented" goes beyond the block's indentation and so belongs
    // to the text.
    QTest::newRow("literal and folded blocks")
        << "- text: |\n    line one\n    line two\n- text: |-\n    kept\n     indented\n- text: >\n    folded\n    words\n"
        << NoteList{Note("line one\nline two\n"), Note("kept\n indented"), Note("folded words\n")};
    // The doubled backslashes reach the YAML reader as escapes, while those in the expected note
    // are resolved by the C++ compiler; \x41 is the letter A.
    QTest::newRow("double-quoted escapes")
        << u("- text: \"tab\\there \\x41\\u00e9 \\U0001F4DD \\\"q\\\" \\\\\"\n  icon: \"\\u2705\"")
        << NoteList{Note(u("tab\there A\u00e9 \U0001F4DD \"q\" \\"), u("\u2705"))};
    QTest::newRow("single-quoted escapes") << "- text: 'it''s \"fine\"'" << NoteList{Note("it's \"fine\"")};
    // A single line break folds to a space and a blank line to one line break, giving "one two", a
    // break, then "three".
    QTest::newRow("plain multi-line folds") << "- text: one\n    two\n\n    three" << NoteList{Note("one two\nthree")};
    // A colon ends a key only before a blank, and a hash starts a comment only after one, so a:b
    // and c#d stay whole.
    QTest::newRow("colon and hash inside plain text") << "- text: a:b c#d # comment" << NoteList{Note("a:b c#d")};
    QTest::newRow("anchors and aliases")
        << "- &first {text: shared, icon: x}\n- *first\n- text: &t again\n  icon: *t"
        << NoteList{Note("shared", "x"), Note("shared", "x"), Note("again", "again")};
    // A note's own key beats a merged one: "own" replaces "b". In a list of maps the earlier map
    // wins, so text is "first", and the second map still adds the icon that the first lacks.
    QTest::newRow("merge keys")
        << "- &base {text: base, icon: b}\n- <<: *base\n  icon: own\n- <<: [{text: first}, {text: second, icon: i}]"
        << NoteList{Note("base", "b"), Note("base", "own"), Note("first", "i")};
    // The last marker opens a second document, which is accepted because it is empty; a second
    // document with content is refused.
    QTest::newRow("markers comments and trailing empty document")
        << "%YAML 1.2\n--- # notes\n# before\n- text: a   # after\n...\n---\n"
        << NoteList{Note("a")};
    QTest::newRow("non-ASCII plain text") << u("- text: Grüße aus Köln\n  icon: 📝") << NoteList{Note(u("Grüße aus Köln"), u("📝"))};
    QTest::newRow("CRLF line ends") << "- text: a\r\n  icon: b\r\n" << NoteList{Note("a", "b")};
    QTest::newRow("byte order mark") << u("\uFEFF- text: a") << NoteList{Note("a")};
    // YAML 1.1 counts U+0085, U+2028 and U+2029 as line breaks. Here they must stay ordinary
    // characters, neither folded nor trimmed.
    QTest::newRow("raw DEL and line separators in plain and quoted text")
        << u("- text: a\x7f b\u2028 c\n  icon: \" \u0085 \u2029 \"")
        << NoteList{Note(u("a\x7f b\u2028 c"), u(" \u0085 \u2029 "))};
    QTest::newRow("own output")
        << u("- \n  text: \"Buy milk\"\n  icon: \"📝\"\n- \n  text: \"Call the plumber\\nabout the leak\"\n"
             "  icon: \"\"\n- \n  text: \"Say \\\"hello\\\"\"\n  icon: \"✅\"\n")
        << NoteList{Note("Buy milk", u("📝")), Note("Call the plumber\nabout the leak", ""),
                    Note("Say \"hello\"", u("✅"))};
}

void TestYamlService::readsNoteStreams()
{
    QFETCH(QString, yaml);
    QFETCH(NoteList, expected);
    QCOMPARE(describe(YamlService::notesFromYaml(yaml)), describe(expected));
}

void TestYamlService::rejectsWhatIsNoNoteStream_data()
{
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<QString>("cause");

    const QString notAList = QStringLiteral("YAML must contain a list of notes");
    const QString notANote = QStringLiteral("Invalid YAML format for Note");
    QTest::newRow("empty text") << "" << notAList;
    QTest::newRow("comment only") << "# nothing here\n" << notAList;
    QTest::newRow("empty document") << "---\n" << notAList;
    QTest::newRow("map at the root") << "text: a" << notAList;
    QTest::newRow("scalar at the root") << "hello" << notAList;
    QTest::newRow("scalar element") << "- a" << notANote;
    QTest::newRow("list element") << "- [text, a]" << notANote;
    QTest::newRow("null element") << "-\n" << notANote;
    // There is no partial result: the good notes on either side of the 7 are not returned.
    QTest::newRow("one bad element fails all") << "- text: fine\n- 7\n- text: fine" << notANote;
    QTest::newRow("integer text") << "- text: 5" << "\"text\" must be text, not a number";
    QTest::newRow("hex integer text") << "- text: 0x1F" << "\"text\" must be text, not a number";
    QTest::newRow("real icon") << "- text: a\n  icon: -1.5e3" << "\"icon\" must be text, not a number";
    QTest::newRow("infinite icon") << "- icon: .inf" << "\"icon\" must be text, not a number";
    QTest::newRow("boolean text") << "- text: True" << "\"text\" must be text, not true/false";
    QTest::newRow("list text") << "- text: [a]" << "\"text\" must be text, not a list";
    QTest::newRow("map icon") << "- icon: {a: b}" << "\"icon\" must be text, not a map";
    QTest::newRow("typed by tag") << "- text: !!int 12" << "\"text\" must be text, not a number";
    QTest::newRow("tag that does not fit") << "- text: !!int twelve" << "Not a YAML integer: twelve";
    QTest::newRow("number key") << "- {5: a}" << "YAML map keys must be text, not 5";
    QTest::newRow("null key") << "- {~: a}" << "YAML map keys must be text, not null";
    QTest::newRow("list key") << "- ? [a]\n  : b" << "YAML map keys must be text";
    // A key written twice in one map is an error, unlike a key that also comes in through a merge.
    QTest::newRow("duplicate key") << "- text: a\n  text: b" << "Duplicate key in YAML map: text";
    QTest::newRow("merge of a scalar") << "- <<: x" << "A YAML merge key takes maps only";
    QTest::newRow("two documents") << "- text: a\n---\n- text: b" << "YAML must contain a single document";
    QTest::newRow("unclosed flow list") << "- [a" << "Failed to parse YAML: ";
    QTest::newRow("bad indentation") << "- text: a\n icon: b" << "Failed to parse YAML: ";
    QTest::newRow("unknown alias") << "- *nowhere" << "Failed to parse YAML: ";
    QTest::newRow("bad escape") << "- text: \"\\q\"" << "Failed to parse YAML: ";

    // Nine levels of ten aliases each: a few hundred bytes that would expand to 10^9 values.
    QString laughs = QStringLiteral("- text: a\n  x0: &a0 [lol]\n");
    // Level 1 lists *a0 ten times, level 2 lists *a1 ten times, and so on, so &a1 stands for 10
    // values, &a2 for 100 and &a9 for 10^9. The expansion has to be limited before it is built.
    for (int level = 1; level <= 9; ++level) {
        laughs += QStringLiteral("  x%1: &a%1 [").arg(level);
        // Ten aliases with nine commas; the tenth gets none, so the list ends without an empty
        // place.
        for (int i = 0; i < 10; ++i)
            laughs += QStringLiteral("*a%1%2").arg(level - 1).arg(i < 9 ? "," : "");
        laughs += QStringLiteral("]\n");
    }
    QTest::newRow("aliases that explode") << laughs << "YAML aliases expand too far";

    // A long text copied ten times a level: few values, but gigabytes of text.
    QString longTexts = QStringLiteral("- text: a\n  x0: &a0 \"%1\"\n").arg(QString(2000, u'x'));
    // Seven levels of ten make 10^7 copies of 2000 characters, or 2 x 10^10 characters, so a limit
    // has to weigh the length of texts as well as the number of values.
    for (int level = 1; level <= 7; ++level) {
        QStringList aliases;
        for (int i = 0; i < 10; ++i)
            aliases << QStringLiteral("*a%1").arg(level - 1);
        longTexts += QStringLiteral("  x%1: &a%1 [%2]\n").arg(level).arg(aliases.join(u", "));
    }
    QTest::newRow("aliases of a long text") << longTexts << "YAML aliases expand too far";
    // Expanding an alias inside the node it names would never end, so this is told apart from
    // aliases that merely expand too far.
    QTest::newRow("alias inside its own anchor") << "&a [*a]" << "YAML alias *a refers to a node that holds it";
    QTest::newRow("alias inside its own map") << "- &n {text: a, icon: *n}" << "YAML alias *n refers to a node that holds it";
    // The 300 brackets are also never closed, yet the depth is what must be reported: the limit
    // has to act while the text is being read, not after it.
    QTest::newRow("nesting too deep") << "- text: " + QString(300, u'[') << "YAML nests deeper than 256 levels";
    QTest::newRow("a lone comma") << "," << "Failed to parse YAML: ";
    QTest::newRow("a stray comma after a note") << "- text: a\n," << "Failed to parse YAML: ";
    QTest::newRow("an anchored scalar, then a key") << "&a x\n? y" << "YAML must contain a list of notes";
}

void TestYamlService::rejectsWhatIsNoNoteStream()
{
    QFETCH(QString, yaml);
    QFETCH(QString, cause);
    try {
        const NoteList notes = YamlService::notesFromYaml(yaml);
        // Reached only if the bad text was accepted; the message then shows which notes came out
        // of it.
        QFAIL(qPrintable(QStringLiteral("read as ") + describe(notes).join(u8", ")));
    } catch (const NimbrelError &error) {
        QVERIFY2(error.message().startsWith(kPrefix), qPrintable(error.message()));
        // The cause is looked for behind the prefix only, so the wording of the prefix itself
        // cannot satisfy the check.
        QVERIFY2(error.message().mid(kPrefix.size()).contains(cause), qPrintable(error.message()));
    }
}

void TestYamlService::typesScalarsByTheCoreSchema_data()
{
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<QByteArray>("json");

    // To parse(), empty text is a plain null and no error; the demand for a list comes from
    // notesFromYaml.
    QTest::newRow("empty") << "" << QByteArray("null");
    QTest::newRow("nulls") << "[~, null, Null, NULL, ]" << QByteArray("[null,null,null,null]");
    QTest::newRow("booleans") << "[true, True, TRUE, false, FALSE, yes, no, off]"
                              << QByteArray(R"([true,true,true,false,false,"yes","no","off"])");
    // 0o17 is 8 + 7 = 15 and 0x1F is 16 + 15 = 31, but 007 is decimal 7. The last two are the
    // limits of a signed 64-bit integer and must not turn into reals.
    QTest::newRow("integers") << "[0, -3, +7, 0o17, 0x1F, 007, 9223372036854775807, -9223372036854775808]"
                              << QByteArray("[0,-3,7,15,31,7,9223372036854775807,-9223372036854775808]");
    // Whole reals stay reals, as in 2.0 and 1000.0. What only begins like a number, such as 0x
    // without digits or 1.2.3, is text.
    QTest::newRow("reals") << "[1.5, -.5, +2., 1e3, 2.5E-1, 0x, 1.2.3, e3]"
                           << QByteArray(R"([1.5,-0.5,2.0,1000.0,0.25,"0x","1.2.3","e3"])");
    // The bare ! and the unknown !custom both make a plain number text, while !!float turns the
    // integer 3 into 3.0.
    QTest::newRow("quoted and tagged") << "['1', \"true\", !!str ~, !!float 3, ! 5, !custom 6]"
                                       << QByteArray(R"(["1","true","~",3.0,"5","6"])");
    QTest::newRow("nested map order kept") << "{b: [1, {c: d}], a: x}" << QByteArray(R"({"b":[1,{"c":"d"}],"a":"x"})");
}

void TestYamlService::typesScalarsByTheCoreSchema()
{
    QFETCH(QString, yaml);
    QFETCH(QByteArray, json);
    // Comparing the JSON text shows the type as well as the value: 3 differs from 3.0 and 5 from
    // "5", and the order of the keys counts.
    QCOMPARE(QByteArray::fromStdString(YamlService::parse(yaml).dump()), json);
}

void TestYamlService::writesExactBytes_data()
{
    QTest::addColumn<NoteList>("notes");
    QTest::addColumn<QByteArray>("bytes");

    // An empty list gives no bytes at all, and notesFromYaml refuses empty text, so an empty file
    // needs its own handling by whoever reads it back.
    QTest::newRow("empty list is an empty file") << NoteList{} << QByteArray();
    QTest::newRow("one note") << NoteList{Note("hello world")}
                              << QByteArray("- \n  text: \"hello world\"\n  icon: \"\"\n");
    QTest::newRow("worked example")
        << NoteList{Note("Buy milk", u("📝")), Note("Call the plumber\nabout the leak", ""),
                    Note("Say \"hello\"", u("✅"))}
        << QByteArray("- \n  text: \"Buy milk\"\n  icon: \"\xF0\x9F\x93\x9D\"\n"
                      "- \n  text: \"Call the plumber\\nabout the leak\"\n  icon: \"\"\n"
                      "- \n  text: \"Say \\\"hello\\\"\"\n  icon: \"\xE2\x9C\x85\"\n");
    // The length 10 covers the characters up to \x1b, and the NUL is added separately. Control
    // characters without a short escape are written as \x and two lower-case hex digits.
    QTest::newRow("escapes") << NoteList{Note(QString::fromLatin1("a\\b\r\n\tc\x01\x1f\x1b", 10) + QChar(0))}
                             << QByteArray("- \n  text: \"a\\\\b\\r\\n\\tc\\x01\\x1f\\x1b\\x00\"\n  icon: \"\"\n");
    // DEL, U+2028 and emoji go out as raw UTF-8, which is why readsNoteStreams has to accept them
    // unescaped.
    QTest::newRow("everything else unchanged")
        << NoteList{Note(u("' # : - [{ } \x7f \u00e9 \u2028 \U0001F600"), u("\U0001FAE9"))}
        << QByteArray("- \n  text: \"' # : - [{ } \x7f \xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\"\n"
                      "  icon: \"\xF0\x9F\xAB\xA9\"\n");
}

void TestYamlService::writesExactBytes()
{
    QFETCH(NoteList, notes);
    QFETCH(QByteArray, bytes);
    QCOMPARE(YamlService::notesToYaml(notes).toUtf8(), bytes);
}

void TestYamlService::writesNestedValuesInBlockLayout()
{
    const OrderedJson value = OrderedJson::parse(
        R"([{"name":"a","tags":["x",2,true,null],"meta":{"n":1.5,"ok":false}},"plain",[1,[]],{}])");
    // An empty list and an empty map both come out as a dash and a blank with nothing after it, so
    // the output no longer tells them apart.
    QCOMPARE(YamlService::toYamlString(value).toUtf8(),
             QByteArray("- \n  name: \"a\"\n  tags: \n    - \"x\"\n    - 2\n    - true\n    - null\n"
                        "  meta: \n    n: 1.5\n    ok: false\n"
                        "- \"plain\"\n"
                        "- \n  - 1\n  - \n"
                        "- \n"));
    QCOMPARE(YamlService::toYamlString(OrderedJson(42)), QStringLiteral("42"));
    // A single value at the root is written bare and without a line end, whereas a text inside a
    // list or map is always quoted.
    QCOMPARE(YamlService::toYamlString(OrderedJson("text")), QStringLiteral("text"));
}

void TestYamlService::roundTripsEveryText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("double quotes") << QStringLiteral("\"quoted\" and \"\"");
    QTest::newRow("backslashes") << QStringLiteral("C:\\path\\n\\\\");
    QTest::newRow("line breaks") << QStringLiteral("one\ntwo\n\nthree\n");
    QTest::newRow("CRLF and CR") << QStringLiteral("a\r\nb\rc");
    QTest::newRow("tabs") << QStringLiteral("\tcol\tcol\t");
    QTest::newRow("outer blanks") << QStringLiteral("   padded   ");
    QTest::newRow("blanks only") << QStringLiteral(" \n ");
    QTest::newRow("colon and hash") << QStringLiteral("key: value # not a comment");
    QTest::newRow("YAML look-alikes") << QStringLiteral("- [a, {b: c}] &x *y !tag | > % @ ` ---");
    // Comes back as text only because the writer quotes it; a plain 5 would be refused as a
    // number, and a plain ~ in the next row would be read as null.
    QTest::newRow("scalar look-alikes") << QStringLiteral("5");
    QTest::newRow("null look-alike") << QStringLiteral("~");
    QTest::newRow("emoji") << u("\U0001F4DD\u2705 \U0001F468\u200D\U0001F469\u200D\U0001F467 \u0023\uFE0F\u20E3");
    QTest::newRow("control characters") << QString::fromLatin1("\x01\x07\x1b\x1f", 4) + QChar(0) + QChar(0x7f);
    QTest::newRow("Unicode line separators") << u("a\u0085b\u2028c\u2029d");
    QTest::newRow("other scripts") << u("Ελληνικά, русский, 中文, עברית, \u00a0nbsp");
    QTest::newRow("C1 controls and non-characters")
        << u("\u0080 \u0085\u009f \u2028 x \u2029\uFFFE\uFFFF") + QChar(0x7f) + QChar(0x9b);
    // At the very start of a document this character is dropped as a byte order mark; inside a
    // note it is content and must stay.
    QTest::newRow("leading U+FEFF") << u("\uFEFFmarked \uFEFF");
    QTest::newRow("U+FEFF alone") << u("\uFEFF");
    QTest::newRow("private-use look-alikes of shielded characters")
        << u("\U0010FFFD\U0010007F \U0010FFFD\U0010FFFD x\U0010FFFD \U00100085\U0010FFFF");
}

void TestYamlService::roundTripsEveryText()
{
    QFETCH(QString, text);
    // The sample serves as both text and icon, and a second note follows, so a value that ends too
    // early or runs on shows up in what comes after it.
    const NoteList notes{Note(text, text), Note(QStringLiteral("after"), u("\U0001F4CC"))};
    QCOMPARE(describe(YamlService::notesFromYaml(YamlService::notesToYaml(notes))), describe(notes));
}

QTEST_GUILESS_MAIN(TestYamlService)
#include "tst_YamlService.moc"
