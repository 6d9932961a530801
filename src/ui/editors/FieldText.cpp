#include "ui/editors/FieldText.h"

#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <array>

namespace {

// Block format property: the line break before the block, when it is not the document's line
// ending. A block format survives undo and redo; a block that the user makes has none.
constexpr int kLineBreakProperty = QTextFormat::UserProperty + 72;
// Document property: the line ending of the user's line breaks.
constexpr char kLineEndingProperty[] = "fieldTextLineEnding";
const QString kLineFeed = QStringLiteral("\n");

// The characters at which QTextDocument starts a new block: the three line ends (a carriage
// return and line feed count as one), the paragraph separator and its frame markers.
bool startsBlock(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// The breaks between the blocks that setPlainText() makes of text, in order.
QStringList lineBreaksOf(const QString &text)
{
    QStringList breaks;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!startsBlock(text.at(i)))
            continue;
        if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            breaks.append(QStringLiteral("\r\n"));
            ++i;
        } else {
            breaks.append(QString(text.at(i)));
        }
    }
    return breaks;
}

// The most common of LF, CRLF and CR among breaks, the earliest on a tie; LF when there is none.
QString mostCommonLineEnding(const QStringList &breaks)
{
    const std::array<QString, 3> endings{QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")};
    std::array<qsizetype, 3> counts{};
    std::array<qsizetype, 3> first{};
    first.fill(breaks.size());
    for (qsizetype i = 0; i < breaks.size(); ++i) {
        for (size_t e = 0; e < endings.size(); ++e) {
            if (breaks.at(i) == endings[e]) {
                ++counts[e];
                first[e] = std::min(first[e], i);
            }
        }
    }
    size_t best = 0;
    for (size_t e = 1; e < endings.size(); ++e) {
        if (counts[e] > counts[best] || (counts[e] == counts[best] && first[e] < first[best]))
            best = e;
    }
    return endings[best];
}

} // namespace

namespace FieldText {

void set(QTextDocument *document, const QString &text)
{
    const QStringList breaks = lineBreaksOf(text);
    const QString ending = mostCommonLineEnding(breaks);
    document->setProperty(kLineEndingProperty, ending);
    const bool undoRedo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    document->setPlainText(text);
    if (document->blockCount() == breaks.size() + 1) {
        // Recording the breaks changes no text and no style: nobody needs to hear of it.
        const QSignalBlocker blocker(document);
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        qsizetype index = 0;
        for (QTextBlock block = document->begin().next(); block.isValid(); block = block.next(), ++index) {
            if (breaks.at(index) == ending)
                continue;
            QTextBlockFormat format = block.blockFormat();
            format.setProperty(kLineBreakProperty, breaks.at(index));
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        cursor.endEditBlock();
    }
    document->setUndoRedoEnabled(undoRedo);
    document->setModified(false);
}

QString lineEnding(const QTextDocument *document)
{
    const QVariant ending = document->property(kLineEndingProperty);
    return ending.isValid() ? ending.toString() : kLineFeed;
}

QString text(const QTextDocument *document)
{
    const QString ending = lineEnding(document);
    QString text;
    text.reserve(document->characterCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin()) {
            const QVariant lineBreak = block.blockFormat().property(kLineBreakProperty);
            text += lineBreak.isValid() ? lineBreak.toString() : ending;
        }
        text += block.text();
    }
    return text;
}

QString selectedText(const QTextCursor &cursor)
{
    // Unlike QTextDocumentFragment::toPlainText(), selectedText() rewrites nothing but the
    // breaks between blocks.
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void insert(QTextCursor &cursor, const QString &typed)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QStringList lines = typed.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // A new block would take the recorded break of the block it is split from.
            QTextBlockFormat format = cursor.blockFormat();
            format.clearProperty(kLineBreakProperty);
            cursor.insertBlock(format);
        }
        if (!lines.at(i).isEmpty())
            cursor.insertText(lines.at(i));
    }
    cursor.endEditBlock();
}

bool typesLineBreak(const QKeyEvent *event)
{
    // Qt's own fields would put a U+2028 into the line for Shift+Enter, to be written as such.
    return event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator);
}

} // namespace FieldText
