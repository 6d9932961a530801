#pragma once

#include <QPlainTextDocumentLayout>

class QTextBlock;

// Styles the markup of a Markdown editor's source document while it is edited: markers stay
// visible and keep the surrounding style, the marked text takes the pattern's style. Markup never
// spans a line, so each block is styled on its own and a keystroke restyles its own line only.
// The styles are layout formats: the document's text and character formats are never touched.
//
// It is the document's plain-text layout, a per-line highlighter in the manner of
// QSyntaxHighlighter without that class's one cost that matters here: QSyntaxHighlighter sets
// the formats while the document announces the change, and QTextLayout::setFormats records the
// whole block as changed again; QPlainTextDocumentLayout then sees a change longer than the block,
// takes it as spanning several blocks and repaints its whole view, on every keystroke in a
// heading or a marked run. Styling here happens when the layout is told of the change, after the
// document has settled its change range, so the edited line alone is laid out and repainted.
class MarkupHighlighter : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    // Becomes the document's layout; styles the current text at once and follows every change.
    explicit MarkupHighlighter(QTextDocument *document);

    // Sets the block's layout formats from its text; true when they changed.
    static bool highlightBlock(const QTextBlock &block);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
};
