/*
 * Joins the source document, its markup layout and the preview flag in one object that views can
 * watch.
 */
#include "ui/editors/markup/MTextEditingController.h"

#include "ui/editors/FieldText.h"
#include "ui/editors/markup/MarkupHighlighter.h"

#include <QTextDocument>

MTextEditingController::MTextEditingController(QObject *parent) : QObject(parent), _document(new QTextDocument(this))
{
    new MarkupHighlighter(_document); // the document's layout, owned by it
}

QString MTextEditingController::text() const
{
    return FieldText::text(_document);
}

void MTextEditingController::setText(const QString &text)
{
    FieldText::set(_document, text);
}

void MTextEditingController::setPreviewMode(bool previewMode)
{
    if (_previewMode == previewMode)
        return;
    // Stored before the signal goes out, because MEditableText::_showMode reads previewMode() back
    // instead of taking the argument.
    _previewMode = previewMode;
    emit previewModeChanged(previewMode);
}
