/*
 * Saves a user's position in one editor widget and restores it in another. of() reads the mode and
 * the caret, anchor and scroll of one editable field; applyTo() sets the mode first, then looks
 * that field up by its object name and restores the selection before the scroll. A view without an
 * editable field leaves cursor at -1, and applyTo() then stops after the mode.
 */
#include "ViewPlace.h"

#include "ui/editors/MEditor.h"
#include "ui/editors/MarkdownEditor.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

namespace {
// The view's editable field: the one holding the focus, else the first one shown.
QPlainTextEdit *fieldOf(QWidget *view, const QString &name = {})
{
    const QList<QPlainTextEdit *> fields = view->findChildren<QPlainTextEdit *>();
    QPlainTextEdit *first = nullptr;
    for (QPlainTextEdit *field : fields) {
        // An empty name matches every editable field, so a place saved from an unnamed field goes
        // to the focused field or the first one.
        if (field->isReadOnly() || (!name.isEmpty() && field->objectName() != name))
            continue;
        if (field->hasFocus())
            return field;
        if (!first)
            first = field;
    }
    return first;
}

bool isPreview(QWidget *view)
{
    if (auto *preview = qobject_cast<MEditor *>(view))
        return preview->isPreviewMode();
    if (auto *twoMode = qobject_cast<MarkdownEditor *>(view))
        return !twoMode->isEditing();
    return false;
}
} // namespace

ViewPlace ViewPlace::of(QWidget *view)
{
    ViewPlace place;
    if (!view)
        return place;
    place.preview = isPreview(view);
    if (QPlainTextEdit *field = fieldOf(view)) {
        place.fieldName = field->objectName();
        place.cursor = field->textCursor().position();
        place.anchor = field->textCursor().anchor();
        place.scroll = field->verticalScrollBar()->value();
    }
    return place;
}

void ViewPlace::applyTo(QWidget *view) const
{
    if (!view)
        return;
    // This only ever switches into preview: a view already in preview stays there when the saved
    // place was in editing mode.
    if (preview && !isPreview(view)) {
        if (auto *previewEditor = qobject_cast<MEditor *>(view))
            previewEditor->togglePreviewMode();
        else if (auto *twoMode = qobject_cast<MarkdownEditor *>(view))
            twoMode->toggleMode();
    }
    if (cursor < 0)
        return;
    QPlainTextEdit *field = fieldOf(view, fieldName);
    if (!field)
        return;
    // The text may have grown or shrunk: the caret stays at the same place, or at the end.
    const int end = field->document()->characterCount() - 1;
    QTextCursor caret = field->textCursor();
    // Anchor first, then the caret with KeepAnchor, so the selection keeps its direction. With 10
    // characters of text, characterCount() is 11 and end is 10: a saved anchor 4 and cursor 25
    // select from 4 to 10.
    caret.setPosition(qBound(0, anchor, end));
    caret.setPosition(qBound(0, cursor, end), QTextCursor::KeepAnchor);
    field->setTextCursor(caret);
    // Comes last because setTextCursor() scrolls the caret into view and would override the saved
    // scroll.
    field->verticalScrollBar()->setValue(scroll);
}
