/*
 * Builds a styled copy of a source document, block by block, and can turn a range of that copy
 * back into source text. A run flagged isInlineView becomes a single object character that carries
 * its source text as a format property, so positions here can differ from those in the source.
 */
#include "editors/markup/MarkupPreviewDocument.h"

#include "editors/markup/MarkupPatterns.h"
#include "editors/markup/MarkupRuleObject.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>

MarkupPreviewDocument::MarkupPreviewDocument(const QTextDocument &source, QObject *parent) : QTextDocument(parent)
{
    setDocumentLayout(new QPlainTextDocumentLayout(this));
    // The handler is registered with the current layout, so the layout must be set first.
    documentLayout()->registerHandler(kMarkupRuleObjectType, new MarkupRuleObject(this));
    setUndoRedoEnabled(false);
    setDefaultFont(source.defaultFont());
    setDocumentMargin(source.documentMargin());
    setDefaultTextOption(source.defaultTextOption());

    QTextCursor cursor(this);
    cursor.beginEditBlock();
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        // A new document already has one empty block, which takes the first source block;
        // inserting here as well would add a blank line at the top.
        if (block != source.begin())
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const QString text = block.text();
        for (const MarkupRun &run : parseInlineMarkup(text, true)) {
            if (run.isInlineView) {
                QTextCharFormat format = run.format;
                format.setProperty(kMarkupRuleSourceProperty, text.mid(run.start, run.length));
                cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
            } else {
                cursor.insertText(text.mid(run.start, run.length), run.format);
            }
        }
    }
    cursor.endEditBlock();
    setModified(false);
}

QString MarkupPreviewDocument::plainText(int from, int to) const
{
    QString text;
    bool firstBlock = true;
    // The end is exclusive for characters, yet a block that starts exactly at to still adds its
    // line feed: with blocks "ab" and "cd", the range 1 to 3 gives "b" and a line feed.
    for (QTextBlock block = findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        if (!firstBlock)
            text += u'\n';
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end)
                continue;
            // The object stands for its whole source text, so that is returned instead of the
            // placeholder character.
            if (fragment.charFormat().objectType() == kMarkupRuleObjectType)
                text += fragment.charFormat().stringProperty(kMarkupRuleSourceProperty);
            else
                text += QStringView(fragment.text()).sliced(start - fragment.position(), end - start);
        }
    }
    return text;
}
