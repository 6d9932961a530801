#include "editors/markup/MarkupHighlighter.h"

#include "editors/markup/MarkupPatterns.h"

#include <QTextLayout>

MarkupHighlighter::MarkupHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

void MarkupHighlighter::highlightBlock(const QString &text)
{
    // While an input method composes, the text on each side of the composing region is read on
    // its own, so markup that would cross the region is not recognised until composing ends.
    const QTextLayout *layout = currentBlock().layout();
    const int composingAt = layout && !layout->preeditAreaText().isEmpty() ? layout->preeditAreaPosition() : -1;
    if (composingAt > 0 && composingAt < text.size()) {
        _highlight(QStringView(text).first(composingAt), 0);
        _highlight(QStringView(text).sliced(composingAt), composingAt);
    } else {
        _highlight(text, 0);
    }
}

void MarkupHighlighter::_highlight(QStringView text, qsizetype offset)
{
    const QList<MarkupRun> runs = parseInlineMarkup(text, false);
    for (const MarkupRun &run : runs) {
        if (run.format.propertyCount() > 0)
            setFormat(int(offset + run.start), int(run.length), run.format);
    }
}
