#pragma once

#include <QString>
#include <QTextCursor>

class QTextDocument;
class QWidget;

// The text fields the editors show (QPlainTextEdit or QTextEdit), reached alike: their document
// and cursor, and putting a selection where the user sees it.
namespace TextFieldCursor {
QTextDocument *documentOf(QWidget *field);
QTextCursor cursorOf(QWidget *field);
// Sets the field's cursor (and so its selection) and scrolls it into view.
void show(QWidget *field, const QTextCursor &cursor);
// Selects text (case ignored) in the field and scrolls it to the middle of the view: its first
// occurrence from the start of line (counted from 1), else the first in the document. False when
// it is not there.
bool selectText(QWidget *field, const QString &text, int line);
} // namespace TextFieldCursor
