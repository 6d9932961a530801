#include "editors/markup/MTextEditingController.h"

#include "editors/markup/MarkupHighlighter.h"

#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Block format property: the line break before the block when it is not a line feed.
constexpr int kLineBreakProperty = QTextFormat::UserProperty + 72;

// The characters at which QTextDocument starts a new block: its frame markers, the paragraph
// separator and the three line ends (a carriage return and line feed count as one).
bool startsBlock(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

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

} // namespace

MTextEditingController::MTextEditingController(QObject *parent) : QObject(parent), _document(new QTextDocument(this))
{
    new MarkupHighlighter(_document); // the document's layout, owned by it
}

QString MTextEditingController::text() const
{
    QString text;
    text.reserve(_document->characterCount());
    for (QTextBlock block = _document->begin(); block.isValid(); block = block.next()) {
        if (block != _document->begin()) {
            const QVariant lineBreak = block.blockFormat().property(kLineBreakProperty);
            text += lineBreak.isValid() ? lineBreak.toString() : QStringLiteral("\n");
        }
        text += block.text();
    }
    return text;
}

void MTextEditingController::setText(const QString &text)
{
    const QStringList breaks = lineBreaksOf(text);
    _document->setUndoRedoEnabled(false);
    _document->setPlainText(text);
    const bool onlyLineFeeds = std::all_of(breaks.begin(), breaks.end(), [](const QString &b) { return b == u"\n"; });
    if (!onlyLineFeeds && _document->blockCount() == breaks.size() + 1) {
        // Recording the breaks changes no text and no style: nobody needs to hear of it.
        const QSignalBlocker blocker(_document);
        QTextCursor cursor(_document);
        cursor.beginEditBlock();
        qsizetype index = 0;
        for (QTextBlock block = _document->begin(); block.isValid(); block = block.next(), ++index) {
            const QString &lineBreak = breaks.at(index == 0 ? 0 : index - 1);
            if (lineBreak == u"\n")
                continue;
            QTextBlockFormat format = block.blockFormat();
            format.setProperty(kLineBreakProperty, lineBreak);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        cursor.endEditBlock();
    }
    _document->setUndoRedoEnabled(true);
    _document->setModified(false);
}

void MTextEditingController::setPreviewMode(bool previewMode)
{
    if (_previewMode == previewMode)
        return;
    _previewMode = previewMode;
    emit previewModeChanged(previewMode);
}
