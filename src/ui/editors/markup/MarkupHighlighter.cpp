#include "ui/editors/markup/MarkupHighlighter.h"

#include "ui/editors/markup/MarkupPatterns.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

MarkupHighlighter::MarkupHighlighter(QTextDocument *document) : QPlainTextDocumentLayout(document)
{
    document->setDocumentLayout(this);
}

void MarkupHighlighter::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // The blocks that hold the changed text; a removal may have joined the next line into it.
    // setFormats records those blocks as changed once more, but the document drops that record
    // when this call returns: the base class lays them out with the new formats below.
    QTextDocument *document = this->document();
    QTextBlock block = document->findBlock(from);
    const QTextBlock last = document->findBlock(from + charsAdded + (charsRemoved > 0 ? 1 : 0));
    const int end = last.isValid() ? last.position() + last.length() : document->characterCount();
    for (; block.isValid() && block.position() < end; block = block.next())
        highlightBlock(block);
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

bool MarkupHighlighter::highlightBlock(const QTextBlock &block)
{
    QTextLayout *layout = block.layout();
    const QString text = block.text();
    QList<QTextLayout::FormatRange> ranges;

    // While an input method composes, the layout shows the composing text inside the block at
    // composingAt: its own formats stay, and the text on each side is read on its own, so markup
    // that would cross the composing region is not recognised until composing ends.
    const int composingLength = int(layout->preeditAreaText().size());
    const int composingAt = composingLength > 0 ? layout->preeditAreaPosition() : -1;
    if (composingAt >= 0) {
        for (const QTextLayout::FormatRange &range : layout->formats()) {
            if (range.start >= composingAt && range.start + range.length <= composingAt + composingLength)
                ranges.append(range);
        }
    }
    auto style = [&ranges](QStringView piece, int offset, int shift) {
        for (const MarkupRun &run : parseInlineMarkup(piece)) {
            if (run.format.propertyCount() > 0)
                ranges.append({int(offset + shift + run.start), int(run.length), run.format});
        }
    };
    if (composingAt >= 0 && composingAt <= text.size()) {
        style(QStringView(text).first(composingAt), 0, 0);
        style(QStringView(text).sliced(composingAt), composingAt, composingLength);
    } else {
        style(text, 0, 0);
    }
    std::stable_sort(
        ranges.begin(), ranges.end(),
        [](const QTextLayout::FormatRange &a, const QTextLayout::FormatRange &b) { return a.start < b.start; });
    if (ranges == layout->formats())
        return false;
    layout->setFormats(ranges);
    return true;
}
