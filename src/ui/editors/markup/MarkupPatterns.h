#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>
#include <functional>

// One recognised kind of markup in the Markdown editor's text.
//
// The expressions keep the markup's own dialect: a line break is a line feed, a carriage return,
// U+2028 or U+2029; "." matches anything but a line break; "^" and "$" in line patterns match at
// the ends of the searched text and next to every line break. PCRE's own newline conventions
// differ from that, so the expressions spell those rules out with explicit classes and
// lookarounds instead of relying on ".", "^", "$" and the multi-line option.
struct MarkupPattern {
    QString name;
    QRegularExpression regex;
    // The style of the marked text, built from the surrounding style (properties set here win).
    std::function<QTextCharFormat(const QTextCharFormat &)> styleBuilder;
    // A quick test that rules out text the expression cannot match (it lacks the marker, or no
    // line starts with the line pattern's first character), so that most lines never reach the
    // regular expression engine.
    std::function<bool(QStringView)> mayMatch;
};

// The markup recognised while editing; the preview shows the rendering instead (MarkdownView).
// The order decides precedence: text taken by a pattern is never seen by the later ones, and a
// pattern's content is searched again from the first pattern.
extern const QList<MarkupPattern> kMarkupPatterns;

// One leaf of the styled text: a range of the parsed text and what markup makes of it.
struct MarkupRun {
    qsizetype start = 0; // in the parsed text
    qsizetype length = 0;
    // Only the properties that markup sets; merged over the base style when drawn.
    QTextCharFormat format;
};

// Appends the runs of text (which starts at offset within the parsed text) to runs, applying the
// patterns from index on over style. The runs together spell the text exactly: the markers stay,
// in the surrounding style.
void parseWithPatterns(QStringView text, qsizetype offset, const QTextCharFormat &style, int index,
                       QList<MarkupRun> &runs);

// The runs of a whole text with every pattern, over an empty style.
QList<MarkupRun> parseInlineMarkup(QStringView text);

// The characters that count as line breaks in the markup's dialect.
bool isMarkupLineBreak(QChar c);
