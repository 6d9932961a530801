#include "TextFieldCursor.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

QTextDocument *TextFieldCursor::documentOf(QWidget *field)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return plain->document();
    if (auto *rich = qobject_cast<QTextEdit *>(field))
        return rich->document();
    return nullptr;
}

QTextCursor TextFieldCursor::cursorOf(QWidget *field)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return plain->textCursor();
    if (auto *rich = qobject_cast<QTextEdit *>(field))
        return rich->textCursor();
    return {};
}

void TextFieldCursor::show(QWidget *field, const QTextCursor &cursor)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        plain->setTextCursor(cursor);
        plain->ensureCursorVisible();
    } else if (auto *rich = qobject_cast<QTextEdit *>(field)) {
        rich->setTextCursor(cursor);
        rich->ensureCursorVisible();
    }
}

bool TextFieldCursor::selectText(QWidget *field, const QString &text, int line)
{
    QTextDocument *document = documentOf(field);
    if (!document || text.isEmpty())
        return false;
    // Lines count as the search counted them; a preview's blocks are not the file's lines, and
    // the fallback from the start finds the same first match there.
    const QTextBlock block = document->findBlockByNumber(line - 1);
    QTextCursor found = block.isValid() ? document->find(text, block.position()) : QTextCursor();
    if (found.isNull())
        found = document->find(text, 0);
    if (found.isNull())
        return false;
    show(field, found);
    // The match in the middle of the view, with the lines around it, not at its edge.
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        plain->centerCursor();
    return true;
}
