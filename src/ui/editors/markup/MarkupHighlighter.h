#pragma once

#include <QSyntaxHighlighter>

// Styles the markup of a Markdown editor's source document while it is edited: markers stay
// visible and keep the surrounding style, the marked text takes the pattern's style. Markup never
// spans a line, so each block is styled on its own and a keystroke restyles its own line only.
// The styles are layout formats: the document's text and character formats are never touched.
class MarkupHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit MarkupHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;

private:
    void _highlight(QStringView text, qsizetype offset);
};
