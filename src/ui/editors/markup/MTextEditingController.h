#pragma once

#include <QObject>
#include <QString>

class QTextDocument;

// The text of the Markdown editor and how it is shown: the source document that the user edits
// (styled line by line by its layout, a MarkupHighlighter) and the preview flag. Drawing never
// changes the source document: preview mode shows a rendering of it elsewhere (MarkdownView).
//
// text() gives back exactly what setText() was given when nothing was typed in between, and a
// line break the user makes is written as the text's own line ending (see FieldText).
class MTextEditingController : public QObject {
    Q_OBJECT
public:
    explicit MTextEditingController(QObject *parent = nullptr);

    QString text() const;
    // Replaces the text; clears the undo history and the modified flag.
    void setText(const QString &text);

    // The source document, whose layout is a MarkupHighlighter; edit it through MEditableText or a
    // cursor.
    QTextDocument *document() const { return _document; }

    // True: the text is shown rendered and takes no typing.
    bool previewMode() const { return _previewMode; }
    void setPreviewMode(bool previewMode);

signals:
    // Fires when previewMode() changes, so that the view can switch what it shows.
    void previewModeChanged(bool previewMode);

private:
    QTextDocument *_document;
    bool _previewMode = false;
};
