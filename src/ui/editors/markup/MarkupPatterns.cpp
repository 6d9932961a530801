/*
 * Splits text into styled runs by trying a fixed table of regular expressions in order. The first
 * expression that matches cuts the text into matches and gaps: gaps go on to the later
 * expressions, while the content of an inline match starts again at the first one, with a style
 * derived from its surroundings. Matches are located within the piece at hand, so an offset is
 * handed down the recursion to place each run in the whole text.
 */
#include "ui/editors/markup/MarkupPatterns.h"

#include <QColor>
#include <QFont>

namespace {

// Pieces of the markup's dialect (see MarkupPattern).
#define MARKUP_ANY R"re([^\n\r\x{2028}\x{2029}])re"
// Group 1 of a line pattern: the byte-order mark a text may start with, the start of the searched
// text or of a line (empty), or the line feed before the line.
#define MARKUP_LINE_START R"re((\A\x{FEFF}|(?:\A|(?<=[\n\r\x{2028}\x{2029}]))|\n))re"
// The break is looked at but not consumed, so it can still open the next line: with "# a" and "#
// b" on two lines, the second match starts at the line feed, which becomes its group 1.
#define MARKUP_LINE_END R"re((?=[\n\r\x{2028}\x{2029}]|\z))re"

// Marked and code text lie on fixed light backgrounds; the theme's text colour may be light too
// (dark themes), so that text is always drawn dark.
const QColor kTextOnLightBackground(0x21, 0x21, 0x21);

// Compiled on first use, so that holding the table costs the program's start nothing.
QRegularExpression markupRegex(const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern));
}

QTextCharFormat weighted(QTextCharFormat format, int weight)
{
    format.setFontWeight(weight);
    return format;
}

QTextCharFormat sized(QTextCharFormat format, int pixelSize, int weight)
{
    format.setProperty(QTextFormat::FontPixelSize, pixelSize);
    format.setFontWeight(weight);
    return format;
}

// An inline pattern cannot match text that lacks its marker.
std::function<bool(QStringView)> containsMarker(const char16_t *marker)
{
    return [marker](QStringView text) { return text.contains(QStringView(marker)); };
}

// A line pattern matches only where a line (the text's start, after its byte-order mark if it has
// one, or after a line break) begins with one of firsts.
std::function<bool(QStringView)> lineStartsWithOneOf(const char16_t *firsts)
{
    return [firsts](QStringView text) {
        const QStringView first(firsts);
        qsizetype start = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
        while (start < text.size()) {
            if (first.contains(text.at(start)))
                return true;
            while (start < text.size() && !isMarkupLineBreak(text.at(start)))
                ++start;
            // Steps over the break itself. For "a", a line feed and "# b", start goes from 0 to
            // the break at 1, then to 2, where the # is found.
            ++start;
        }
        return false;
    };
}

MarkupPattern inlinePattern(const char *name, const char16_t *marker, const char *regex,
                            std::function<QTextCharFormat(const QTextCharFormat &)> styleBuilder)
{
    return {QString::fromLatin1(name), markupRegex(regex), std::move(styleBuilder), containsMarker(marker)};
}

MarkupPattern linePattern(const char *name, const char16_t *firsts, const char *regex, int pixelSize, int weight)
{
    return {QString::fromLatin1(name), markupRegex(regex),
            [pixelSize, weight](const QTextCharFormat &style) { return sized(style, pixelSize, weight); },
            lineStartsWithOneOf(firsts)};
}

// Underline has to come before italic: on "__a__" the italic expression would take "__a_" and
// leave the last underscore outside. Because the inline patterns precede the headings, "# a **b**"
// is cut at the bold part first, and heading1 then styles only the piece "# a ".
QList<MarkupPattern> buildPatterns()
{
    QList<MarkupPattern> patterns;
    patterns.append(inlinePattern("bold", u"**", R"re((\*\*)()re" MARKUP_ANY R"re(+?)(\*\*))re",
                                  [](const QTextCharFormat &style) { return weighted(style, 700); }));
    patterns.append(inlinePattern("strikethrough", u"~~", "(~~)(" MARKUP_ANY "+?)(~~)", [](QTextCharFormat style) {
        style.setFontStrikeOut(true);
        return style;
    }));
    patterns.append(inlinePattern("underline", u"__", "(__)(" MARKUP_ANY "+?)(__)", [](QTextCharFormat style) {
        style.setFontUnderline(true);
        return style;
    }));
    patterns.append(inlinePattern("highlight", u"==", "(==)(" MARKUP_ANY "+?)(==)", [](QTextCharFormat style) {
        style.setBackground(QColor(0xFF, 0xFF, 0x00));
        style.setForeground(kTextOnLightBackground);
        return style;
    }));
    patterns.append(inlinePattern("italic", u"_", "(_)(" MARKUP_ANY "+?)(_)", [](QTextCharFormat style) {
        style.setFontItalic(true);
        return style;
    }));
    patterns.append(inlinePattern("code", u"`", "(`)(" MARKUP_ANY "+?)(`)", [](QTextCharFormat style) {
        style.setBackground(QColor(0xEE, 0xEE, 0xEE));
        style.setForeground(kTextOnLightBackground);
        style.setFontFamilies(QStringList{QStringLiteral("monospace")});
        style.setFontStyleHint(QFont::Monospace);
        style.setFontFixedPitch(true);
        return style;
    }));
    patterns.append(linePattern("heading1", u"#", MARKUP_LINE_START "(# )(" MARKUP_ANY "+?)" MARKUP_LINE_END, 28, 700));
    patterns.append(linePattern("heading2", u"#", MARKUP_LINE_START "(## )(" MARKUP_ANY "+?)" MARKUP_LINE_END, 24, 700));
    patterns.append(
        linePattern("heading3", u"#", MARKUP_LINE_START "(### )(" MARKUP_ANY "+?)" MARKUP_LINE_END, 20, 700));
    return patterns;
}

// Group 1 of a line pattern stays in the text as a plain run.
void addLineStart(const QRegularExpressionMatch &match, qsizetype offset, const QTextCharFormat &style,
                  QList<MarkupRun> &runs)
{
    if (match.capturedLength(1) > 0)
        runs.append({offset + match.capturedStart(1), match.capturedLength(1), style});
}

void addMatch(const MarkupPattern &pattern, const QRegularExpressionMatch &match, QStringView text, qsizetype offset,
              const QTextCharFormat &style, QList<MarkupRun> &runs)
{
    auto run = [&](int group, const QTextCharFormat &format) {
        if (match.capturedLength(group) > 0)
            runs.append({offset + match.capturedStart(group), match.capturedLength(group), format});
    };
    // The name picks the branch because the groups differ: a line pattern holds line start, marker
    // and text, an inline pattern opening marker, content and closing marker. A new line pattern
    // therefore needs a name that starts with "heading".
    if (pattern.name.startsWith(u"heading")) {
        addLineStart(match, offset, style, runs);
        const qsizetype start = match.capturedStart(2);
        // Marker and text form one run, so "# Hi" gives start 0 and length 4. The text is not
        // parsed again: the inline patterns come earlier in the table and found nothing in this
        // piece.
        runs.append({offset + start, match.capturedEnd(3) - start, pattern.styleBuilder(style)});
    } else {
        run(1, style);
        // Restarting at index 0 with the derived style lets styles nest: in "**a_b_**" the content
        // starts at 2, and the b at 4 ends up both bold and italic. The content is shorter than
        // its match, so the recursion ends.
        parseWithPatterns(text.sliced(match.capturedStart(2), match.capturedLength(2)), offset + match.capturedStart(2),
                          pattern.styleBuilder(style), 0, runs);
        if (match.hasCaptured(3))
            run(3, style);
    }
}

} // namespace

const QList<MarkupPattern> kMarkupPatterns = buildPatterns();

bool isMarkupLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

void parseWithPatterns(QStringView text, qsizetype offset, const QTextCharFormat &style, int index,
                       QList<MarkupRun> &runs)
{
    if (text.isEmpty())
        return;
    for (; index < kMarkupPatterns.size(); ++index) {
        const MarkupPattern &pattern = kMarkupPatterns.at(index);
        if (pattern.mayMatch && !pattern.mayMatch(text))
            continue;
        QRegularExpressionMatchIterator matches = pattern.regex.globalMatch(text);
        if (!matches.hasNext())
            continue;
        qsizetype position = 0;
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            // The gap before a match goes to the later patterns only, as this one found nothing
            // there. Appending gap, match and finally the tail keeps the runs in text order.
            if (position < match.capturedStart())
                parseWithPatterns(text.sliced(position, match.capturedStart() - position), offset + position, style,
                                  index + 1, runs);
            addMatch(pattern, match, text, offset, style, runs);
            position = match.capturedEnd();
        }
        if (position < text.size())
            parseWithPatterns(text.sliced(position), offset + position, style, index + 1, runs);
        // The recursive calls have already tried the later patterns on the gaps; going on with the
        // loop would add the same text twice.
        return;
    }
    runs.append({offset, text.size(), style});
}

QList<MarkupRun> parseInlineMarkup(QStringView text)
{
    QList<MarkupRun> runs;
    parseWithPatterns(text, 0, QTextCharFormat(), 0, runs);
    return runs;
}
