// The markup engine: which text each pattern takes, in which order, and how it is styled while
// editing; and the per-line highlighter over a real document.
#include "ui/editors/markup/MTextEditingController.h"
#include "ui/editors/markup/MarkupHighlighter.h"
#include "ui/editors/markup/MarkupPatterns.h"

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

// A short name for every style markup sets: pixel size, b(old) or w(eight), i(talic),
// s(trike), u(nderline), hl (yellow), code (grey, monospace), the last two with dark text.
// Anything else shows up raw.
QString styleCodes(const QTextCharFormat &format)
{
    QStringList codes;
    // A copy from which each recognised property is struck. What is left at the end is reported as
    // "raw:" and a count, so a style that nobody expected fails a test instead of going unnoticed.
    QTextCharFormat rest = format;
    if (format.hasProperty(QTextFormat::FontPixelSize)) {
        codes << QString::number(format.intProperty(QTextFormat::FontPixelSize));
        rest.clearProperty(QTextFormat::FontPixelSize);
    }
    if (format.hasProperty(QTextFormat::FontWeight)) {
        // Just 700 reads as "b"; a weight of 600 would come out as "w600".
        codes << (format.fontWeight() == 700 ? QStringLiteral("b") : QStringLiteral("w%1").arg(format.fontWeight()));
        rest.clearProperty(QTextFormat::FontWeight);
    }
    const std::pair<int, const char *> flags[] = {
        {QTextFormat::FontItalic, "i"}, {QTextFormat::FontStrikeOut, "s"}, {QTextFormat::TextUnderlineStyle, "u"}};
    for (const auto &[property, code] : flags) {
        // The underline is stored as a style number, for which boolProperty() returns false, so
        // fontUnderline() has to be asked as well.
        if (format.boolProperty(property) || (property == QTextFormat::TextUnderlineStyle && format.fontUnderline()))
            codes << QString::fromLatin1(code);
        // Struck even when it's off: a property explicitly set to false looks like none and
        // shouldn't count as raw.
        rest.clearProperty(property);
    }
    rest.clearProperty(QTextFormat::FontUnderline);
    const bool darkText = format.foreground().color() == QColor(0x21, 0x21, 0x21);
    // The yellow ground and the dark text are recognised together. Yellow with another text colour
    // stays in the copy and shows up as raw.
    if (format.background().color() == QColor(0xFF, 0xFF, 0x00) && darkText) {
        codes << QStringLiteral("hl");
        rest.clearProperty(QTextFormat::BackgroundBrush);
        rest.clearProperty(QTextFormat::ForegroundBrush);
    }
    if (format.background().color() == QColor(0xEE, 0xEE, 0xEE) && darkText &&
        format.fontFamilies().toStringList() == QStringList{QStringLiteral("monospace")}) {
        codes << QStringLiteral("code");
        // A monospace font may bring hints, a strategy and the fixed-pitch flag along with its
        // family. They're struck together, so code reads as the one word "code".
        for (int property :
             {int(QTextFormat::BackgroundBrush), int(QTextFormat::ForegroundBrush), int(QTextFormat::FontFamilies),
              int(QTextFormat::FontStyleHint), int(QTextFormat::FontStyleStrategy), int(QTextFormat::FontFixedPitch)})
            rest.clearProperty(property);
    }
    if (rest.propertyCount() > 0)
        codes << QStringLiteral("raw:%1").arg(rest.propertyCount());
    return codes.join(u' ');
}

// The runs as the user sees them: "text[styles]" joined by "|", neighbours of the same style
// merged.
QString describe(const QString &text, const QList<MarkupRun> &runs)
{
    QStringList pieces;
    // Stands for "no run yet". An empty string can't serve, because that is the code of unstyled
    // text, which has to be printed.
    QString lastCodes = QStringLiteral("-");
    QString current;
    auto flush = [&] {
        if (lastCodes != u"-")
            pieces << (lastCodes.isEmpty() ? current : QStringLiteral("%1[%2]").arg(current, lastCodes));
    };
    for (const MarkupRun &run : runs) {
        const QString codes = styleCodes(run.format);
        // Runs are gathered until the style changes, so how finely the parser cuts plain text
        // doesn't matter: a closing "**" and the " and " after it come out as one piece.
        if (codes != lastCodes) {
            flush();
            current.clear();
            lastCodes = codes;
        }
        current += text.mid(run.start, run.length);
    }
    // The last piece has no change of style after it to write it out. With no runs at all nothing
    // is added and the result is empty.
    flush();
    return pieces.join(u'|');
}

// Reads the ranges kept in the block's layout. Unlike describe() it leaves out unstyled text and
// merges nothing, so "plain **b**" gives just "b[b]".
QString describeLayout(const QTextBlock &block)
{
    QStringList pieces;
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        pieces << QStringLiteral("%1[%2]").arg(block.text().mid(range.start, range.length), styleCodes(range.format));
    return pieces.join(u'|');
}

} // namespace

class TestMarkupHighlighter : public QObject {
    Q_OBJECT
private slots:
    void patternTable();
    void editMode_data();
    void editMode();
    void editRunsSpellTheText_data();
    void editRunsSpellTheText();
    void highlighterStylesEachLine();
    void highlighterFollowsEdits();
};

// The names are compared in order because the order decides which pattern gets the text first:
// with italic ahead of underline, "__x__" could be taken apart as italics.
void TestMarkupHighlighter::patternTable()
{
    QStringList names;
    for (const MarkupPattern &pattern : kMarkupPatterns) {
        // An invalid expression would match nothing without a word, so the pattern's name and the
        // error are printed.
        QVERIFY2(pattern.regex.isValid(),
                 qPrintable(pattern.name + QStringLiteral(": ") + pattern.regex.errorString()));
        names << pattern.name;
    }
    QCOMPARE(names, (QStringList{"bold", "strikethrough", "underline", "highlight", "italic", "code", "heading1",
                                 "heading2", "heading3"}));
}

// Expected texts use the notation of describe(). The markers remain in them, unstyled or in the
// style around them, because the user is still editing the text.
void TestMarkupHighlighter::editMode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The inner underscores take the bold around them but not their own italics: "_" is [b],
    // "both" is [b i]. The closing "**", the " and " and the "==" share no style and merge into
    // one piece.
    QTest::newRow("nested inline") << "Plain **bold _both_** and ==marked=="
                                   << "Plain **|bold _[b]|both[b i]|_[b]|** and ==|marked[hl]|==";
    QTest::newRow("bold") << "**a**"
                          << "**|a[b]|**";
    // Bold takes two stars on either side and at least one character between them. Three or four
    // stars leave nothing for the middle; with five, the third is the content.
    QTest::newRow("bold needs content") << "***"
                                        << "***";
    QTest::newRow("four stars") << "****"
                                << "****";
    QTest::newRow("star as content") << "*****"
                                     << "**|*[b]|**";
    // The content ends at the nearest closing marker; otherwise "a** and **b" would become a
    // single bold run.
    QTest::newRow("two bold runs") << "**a** and **b**"
                                   << "**|a[b]|** and **|b[b]|**";
    QTest::newRow("strikethrough") << "~~gone~~"
                                   << "~~|gone[s]|~~";
    QTest::newRow("underline before italic") << "__x__"
                                             << "__|x[u]|__";
    // The first "__" that fits closes the underline. That leaves "b_", whose single underscore has
    // no partner and stays plain.
    QTest::newRow("underline then stray underscore") << "__a__b_"
                                                     << "__|a[u]|__b_";
    QTest::newRow("two italics") << "_a_ and _b_"
                                 << "_|a[i]|_ and _|b[i]|_";
    QTest::newRow("code") << "`x = 1`"
                          << "`|x = 1[code]|`";
    // Bold is taken first, which leaves "_a " and " c_" as separate pieces. Neither holds a pair
    // of underscores, so no italics result; the next row shows the same for "==".
    QTest::newRow("bold wins over italic around it") << "_a **b** c_"
                                                     << "_a **|b[b]|** c_";
    QTest::newRow("highlight cannot span a bold run") << "==**x**=="
                                                      << "==**|x[b]|**==";
    // The other way round works, since the content of a bold run is searched again: "x" gets both
    // styles and its "==" markers get the bold.
    QTest::newRow("highlight inside bold") << "**==x==**"
                                           << "**|==[b]|x[b hl]|==[b]|**";
    // Unlike inline markers, the hash and its blank are styled together with the title, here at 28
    // pixels.
    QTest::newRow("heading keeps its marker") << "# Title"
                                              << "# Title[28 b]";
    QTest::newRow("heading 2") << "## Title"
                               << "## Title[24 b]";
    QTest::newRow("heading 3") << "### Title"
                               << "### Title[20 b]";
    QTest::newRow("four hashes") << "#### Title"
                                 << "#### Title";
    // A heading needs a blank after the hashes and some text after the blank; this row and the
    // next each lack one of them.
    QTest::newRow("no blank after hash") << "#Title"
                                         << "#Title";
    QTest::newRow("hash and blank alone") << "# "
                                          << "# ";
    // The heading covers just the piece before the bold run, so "x" is bold without the heading's
    // 28 pixels.
    QTest::newRow("bold before heading") << "# Title **x**"
                                         << "# Title [28 b]|**|x[b]|**";
    // The text after a bold run is matched on its own, so a hash at its start makes a heading even
    // in the middle of a line.
    QTest::newRow("heading after a bold run") << "x **b**# T"
                                              << "x **|b[b]|**|# T[28 b]";
    QTest::newRow("list stays text") << "- item"
                                     << "- item";
    QTest::newRow("numbered list stays text") << "1. one"
                                              << "1. one";
    QTest::newRow("rule stays text") << "----"
                                     << "----";
    QTest::newRow("no markup across lines") << "**a\nb**"
                                            << "**a\nb**";
    // The heading stops before the carriage return, which stays in the plain piece together with
    // the newline and the next line's "**".
    QTest::newRow("crlf lines") << "# T\r\n**b**\r\n"
                                << "# T[28 b]|\r\n**|b[b]|**\r\n";
    QTest::newRow("line separator starts a line") << QString("a\u2028# T") << QString("a\u2028|# T[28 b]");
    QTest::newRow("heading on a later line") << "text\n# End"
                                             << "text\n|# End[28 b]";
    // The mark stays a plain piece of its own and doesn't keep the hash behind it from counting as
    // the start of the line.
    QTest::newRow("heading after a byte-order mark")
        << QStringLiteral("\uFEFF# Title") << QStringLiteral("\uFEFF|# Title[28 b]");
}

void TestMarkupHighlighter::editMode()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(text, parseInlineMarkup(text)), expected);
}

void TestMarkupHighlighter::editRunsSpellTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("mixed") << "# H **b** _i_ ~~s~~ ==h== `c` __u__\n- l\n1. o\n---\n**x";
    QTest::newRow("crlf") << "a\r\n**b**\r\n\r\n";
    // Each of these characters takes two UTF-16 units in a QString. Runs have to count units, or
    // the positions after the first one would be off.
    QTest::newRow("surrogates") << QString::fromUtf8("**\xF0\x9F\x98\x80** _\xF0\x9F\x91\x8D_");
}

void TestMarkupHighlighter::editRunsSpellTheText()
{
    // Positions in the field and in the text must agree: the runs tile the text in order.
    QFETCH(QString, text);
    qsizetype position = 0;
    for (const MarkupRun &run : parseInlineMarkup(text)) {
        // Each run must begin where the one before ended, so there is neither a gap nor an
        // overlap. For "**a**", lengths of 2, 1 and 2 give starts at 0, 2 and 3 and an end at 5.
        QCOMPARE(run.start, position);
        position += run.length;
    }
    // Catches a tail that no run covers, which the loop can't see.
    QCOMPARE(position, text.size());
}

void TestMarkupHighlighter::highlighterStylesEachLine()
{
    MTextEditingController controller;
    controller.setText(QStringLiteral("# Title\nplain **b**\n- item\n---\r\n## Sub _i_"));
    QTextDocument *document = controller.document();
    // The "\r\n" has to count as one line break; as two it would make six blocks.
    QCOMPARE(document->blockCount(), 5);
    // Read straight after setText() with no turn of the event loop, so the styles have to be in
    // place when the call returns.
    QCOMPARE(describeLayout(document->findBlockByNumber(0)), QStringLiteral("# Title[28 b]"));
    QCOMPARE(describeLayout(document->findBlockByNumber(1)), QStringLiteral("b[b]"));
    QCOMPARE(describeLayout(document->findBlockByNumber(2)), QString());
    QCOMPARE(describeLayout(document->findBlockByNumber(3)), QString());
    QCOMPARE(describeLayout(document->findBlockByNumber(4)), QStringLiteral("## Sub [24 b]|i[i]"));
}

void TestMarkupHighlighter::highlighterFollowsEdits()
{
    MTextEditingController controller;
    // The bold on the first line has no closing marker yet, and the second line can't supply one.
    controller.setText(QStringLiteral("first **a\nsecond\n# third"));
    QTextDocument *document = controller.document();
    QTextCursor cursor(document->findBlockByNumber(0));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(QStringLiteral("**"));
    QCOMPARE(describeLayout(document->findBlockByNumber(0)), QStringLiteral("a[b]"));
    // An edit on the first line must leave the heading two lines below styled.
    QCOMPARE(describeLayout(document->findBlockByNumber(2)), QStringLiteral("# third[28 b]"));

    // Breaking the heading's marker unstyles it; joining two lines restyles the joined line.
    cursor.setPosition(document->findBlockByNumber(2).position() + 1);
    // The cursor stands just behind the hash, so this removes it and leaves " third" with its
    // blank.
    cursor.deletePreviousChar();
    QCOMPARE(describeLayout(document->findBlockByNumber(2)), QString());
    // The layout takes the new style in the same pass: the line grows to the heading's size.
    auto lineHeight = [&](int blockNumber) {
        // Looks the block up by number on every call, since the edits in between change the
        // blocks.
        return document->documentLayout()->blockBoundingRect(document->findBlockByNumber(blockNumber)).height();
    };
    const qreal plainHeight = lineHeight(1);
    cursor.setPosition(document->findBlockByNumber(1).position());
    cursor.insertText(QStringLiteral("## "));
    QCOMPARE(describeLayout(document->findBlockByNumber(1)), QStringLiteral("## second[24 b]"));
    // The factor asks for clearly more than a bold line at the old size would bring, so the layout
    // must have taken up the 24 pixels.
    QCOMPARE_GT(lineHeight(1), plainHeight * 1.4);
    cursor.setPosition(document->findBlockByNumber(1).position());
    cursor.deletePreviousChar(); // joins "first **a**" and "## second"
    QCOMPARE(document->findBlockByNumber(0).text(), QStringLiteral("first **a**## second"));
    // The joined line behaves like the row "heading after a bold run" in editMode_data(): the
    // hashes follow the closing stars directly and still style the rest.
    QCOMPARE(describeLayout(document->findBlockByNumber(0)), QStringLiteral("a[b]|## second[24 b]"));
    QCOMPARE(controller.text(), QStringLiteral("first **a**## second\n third"));
}

QTEST_MAIN(TestMarkupHighlighter)
#include "tst_MarkupHighlighter.moc"
