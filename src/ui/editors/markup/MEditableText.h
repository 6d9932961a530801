#pragma once

#include "ui/editors/ExactTextField.h"

#include <QBasicTimer>
#include <QColor>
#include <QPlainTextEdit>
#include <optional>
#include <tuple>

class MTextEditingController;

// The Markdown editor's text field: an ordinary multi-line text field whose controller draws
// Markdown-like markup in place. While editing, the markers stay visible and the marked text is
// styled as the user types; in preview mode (the controller's flag) the field is read-only, and
// its owner shows the rendering in its place (MarkdownView).
//
// A QPlainTextEdit: it lays out block by block and only the blocks it shows, so a keystroke in a
// large file costs its own line, and its document model takes a per-line QSyntaxHighlighter. The
// rich-text QTextEdit lays out the whole document and would buy nothing here, since every style
// is a layout format set by the highlighter.
//
// Beyond QPlainTextEdit: the caret is 2 wide in cursorColor() and painted under the text, the
// selection is drawn in selectionColor() without changing the text's colour, a press anywhere
// else in the window takes the focus away, the caret is kept 20 pixels inside the view while
// typing, and the context menu offers copy, cut, paste and select all (copy and select all when
// read-only). Enter, Shift+Enter and copying keep the text exact (ExactTextField).
class MEditableText : public ExactTextField<QPlainTextEdit> {
    Q_OBJECT
public:
    static constexpr int caretWidth = 2;
    static constexpr int caretMargin = 20;

    // The field shows and edits the controller's document; the controller must outlive it.
    explicit MEditableText(MTextEditingController *controller, QWidget *parent = nullptr);
    ~MEditableText() override;

    MTextEditingController *controller() const { return _controller; }
    bool previewMode() const;

    // The caret's colour; by default the palette's highlight colour (the theme's primary).
    QColor cursorColor() const;
    void setCursorColor(const QColor &color);
    // The selection's background; by default the palette's highlight colour at 40 % opacity.
    QColor selectionColor() const;
    void setSelectionColor(const QColor &color);

signals:
    // Fires when the field loses the focus to another place in the window (a click elsewhere,
    // Tab, another widget taking it), not when a menu opens or the window is deactivated.
    void editingFocusLost();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _showMode();
    void _useFont(QTextDocument *document) const;
    void _applyColors();
    QPalette _inheritedPalette() const;
    bool _caretShown() const;
    QRect _caretRect() const;
    void _restartCaret();
    void _keepCaretInside();

    using CaretKey = std::tuple<const QTextDocument *, int, int, int, int, QSize>;

    MTextEditingController *_controller;
    QColor _cursorColor;
    QColor _selectionColor;
    QBasicTimer _caretTimer;
    bool _caretOn = true;
    QRect _paintedCaret;
    mutable std::optional<std::pair<CaretKey, QRect>> _caretCache;
    bool _watchingPresses = false;
};
