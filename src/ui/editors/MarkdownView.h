#pragma once

#include <QTextEdit>

class QTextDocument;

// The one rendering of Markdown in the program: the two-mode editor's preview (".test") and the
// preview editor's preview mode (".md") both show their text through it, so the same Markdown
// looks the same in both. GitHub-flavoured Markdown as QTextDocument reads it (list markers and
// numbers kept, emphasis in italics, rules drawn across), coloured from the applied theme: text
// in the palette's text colour, links in the primary colour and underlined, code on a fill that
// shows on the editors' backgrounds. It follows theme changes by itself.
//
// Read-only and selectable. A link is drawn as a link and opened in the system's browser on
// Ctrl+click; only web and mail links are opened, so a document cannot start other programs.
class MarkdownView : public QTextEdit {
    Q_OBJECT
public:
    explicit MarkdownView(QWidget *parent = nullptr);

    // Shows markdown; relative links and pictures are read from baseFolder when given.
    void showMarkdown(const QString &markdown, const QString &baseFolder = QString());
    QString markdown() const { return _markdown; }

    // Fills document with the rendering of markdown in the applied theme's colours.
    static void render(QTextDocument &document, const QString &markdown);
    // Whether a Ctrl+click on a link to url opens it.
    static bool opensLink(const QUrl &url);

signals:
    // Fires when a Ctrl+click hands a link to the system's browser.
    void linkOpened(const QUrl &url);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _render();

    QString _markdown;
};
