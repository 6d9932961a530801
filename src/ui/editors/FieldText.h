#pragma once

#include <QString>

class QKeyEvent;
class QTextCursor;
class QTextDocument;

// Text in = text out for the editors' text fields. QTextDocument keeps lines as blocks and its
// plain-text export rewrites characters (no-break spaces become blanks, every break a line feed),
// so the editors never use it: they put text in with set() and take it out with text(), which
// gives back exactly what set() was given when nothing was typed in between.
//
// Each line's break is remembered on its block (as a block format property, so undo brings it
// back with the block). A break the user makes (Enter, Shift+Enter, a line feed typed, pasted or
// inserted by a button) is written as the document's line ending: the text's most common one
// (LF, CRLF or CR; the earliest on a tie; LF when it has none).
namespace FieldText {

// Replaces the document's whole text, with no undo step and the modified flag cleared.
void set(QTextDocument *document, const QString &text);
// The whole text: every character as it is, each line break as it was read or, when the user
// made it, as the document's line ending.
QString text(const QTextDocument *document);
// The line ending of the user's line breaks.
QString lineEnding(const QTextDocument *document);

// The selected text for the clipboard: every character as it is, line breaks as line feeds.
QString selectedText(const QTextCursor &cursor);
// Types text at the cursor, replacing the selection; each line feed in it becomes a line break
// of the user's (see lineEnding()). One undo step.
void insert(QTextCursor &cursor, const QString &typed);
// Whether the key press types a line break: Enter or Return, with or without Shift.
bool typesLineBreak(const QKeyEvent *event);

} // namespace FieldText
