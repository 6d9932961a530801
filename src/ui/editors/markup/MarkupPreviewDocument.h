#pragma once

#include <QTextDocument>

// The read-only rendered form of a source document for preview mode: the markers hidden, list
// markers removed and lines of hyphens drawn as rules, with the same styles as while editing.
// Block n shows source block n, so that the two map onto each other line by line.
//
// Preview is drawn from this separate document so that the source document, and so the text,
// stays exactly as it was: nothing is removed from it or restyled in it for the preview.
class MarkupPreviewDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit MarkupPreviewDocument(const QTextDocument &source, QObject *parent = nullptr);

    // The shown text from position from to position to, lines joined by line feeds and each rule
    // given back as the hyphens it stands for.
    QString plainText(int from, int to) const;
};
