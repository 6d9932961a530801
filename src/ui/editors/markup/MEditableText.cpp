#include "ui/editors/markup/MEditableText.h"

#include "ui/editors/markup/MTextEditingController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

MEditableText::MEditableText(MTextEditingController *controller, QWidget *parent)
    : ExactTextField(parent), _controller(controller)
{
    setFrameShape(QFrame::NoFrame);
    QFont base = font();
    base.setPixelSize(14);
    setFont(base);
    setDocument(_controller->document());
    _useFont(_controller->document());
    // Qt's own caret inverts the pixels under it, whatever the theme; ours is painted in
    // cursorColor() by paintEvent.
    setCursorWidth(0);
    _applyColors();

    connect(_controller, &MTextEditingController::previewModeChanged, this, &MEditableText::_showMode);
    connect(_controller, &QObject::destroyed, this, [this] {
        // Its document goes with it: never keep showing a deleted document.
        _controller = nullptr;
        setDocument(nullptr);
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &MEditableText::_restartCaret);
    if (_controller->previewMode())
        _showMode();
}

MEditableText::~MEditableText()
{
    if (_watchingPresses)
        qApp->removeEventFilter(this);
}

bool MEditableText::previewMode() const
{
    return _controller && _controller->previewMode();
}

QColor MEditableText::cursorColor() const
{
    return _cursorColor.isValid() ? _cursorColor : _inheritedPalette().color(QPalette::Active, QPalette::Highlight);
}

void MEditableText::setCursorColor(const QColor &color)
{
    _cursorColor = color;
    viewport()->update(_paintedCaret);
}

QColor MEditableText::selectionColor() const
{
    if (_selectionColor.isValid())
        return _selectionColor;
    QColor color = _inheritedPalette().color(QPalette::Active, QPalette::Highlight);
    color.setAlphaF(0.4f);
    return color;
}

void MEditableText::setSelectionColor(const QColor &color)
{
    _selectionColor = color;
    _applyColors();
}

QPalette MEditableText::_inheritedPalette() const
{
    return parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
}

void MEditableText::_applyColors()
{
    // The selection is a translucent wash over the text, so the text keeps its own colour.
    QPalette palette = this->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, selectionColor());
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    if (palette != this->palette() || palette.resolveMask() != this->palette().resolveMask())
        setPalette(palette);
}

void MEditableText::_showMode()
{
    // The rendering is shown elsewhere (MarkdownView); here the text only stops taking typing.
    if (!_controller || _controller->previewMode() == isReadOnly())
        return;
    setReadOnly(_controller->previewMode());
    _restartCaret();
}

void MEditableText::_useFont(QTextDocument *document) const
{
    // Setting it lays out (and so restyles) the whole document again: only when it differs.
    if (document->defaultFont() != font())
        document->setDefaultFont(font());
}

bool MEditableText::_caretShown() const
{
    return _caretOn && hasFocus() && !isReadOnly();
}

QRect MEditableText::_caretRect() const
{
    // QPlainTextEdit finds a line's place by walking down from the top of the view, so the rect
    // is kept until the cursor, the text, the scrolling or the view's size change.
    const CaretKey key{document(),
                       document()->revision(),
                       textCursor().position(),
                       verticalScrollBar()->value(),
                       horizontalScrollBar()->value(),
                       viewport()->size()};
    if (!_caretCache || _caretCache->first != key) {
        const QRect rect = cursorRect();
        _caretCache.emplace(key, QRect(rect.left(), rect.top(), caretWidth, rect.height()));
    }
    return _caretCache->second;
}

void MEditableText::_restartCaret()
{
    _caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    const bool shown = hasFocus() && !isReadOnly();
    if (shown && flash > 0)
        _caretTimer.start(flash / 2, this);
    else
        _caretTimer.stop();
    if (!_paintedCaret.isNull())
        viewport()->update(_paintedCaret);
    if (shown)
        viewport()->update(_caretRect());
}

void MEditableText::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != _caretTimer.timerId()) {
        QPlainTextEdit::timerEvent(event);
        return;
    }
    _caretOn = !_caretOn;
    viewport()->update(_paintedCaret);
    viewport()->update(_caretRect());
}

void MEditableText::paintEvent(QPaintEvent *event)
{
    // The caret goes first so that the text, and the backgrounds of marked text, lie over it.
    _paintedCaret = QRect();
    if (_caretShown()) {
        _paintedCaret = _caretRect();
        QPainter painter(viewport());
        painter.fillRect(_paintedCaret, cursorColor());
    }
    QPlainTextEdit::paintEvent(event);
}

void MEditableText::_keepCaretInside()
{
    // QPlainTextEdit scrolls only as far as the caret's line; keep a margin around it as well.
    const int height = viewport()->height();
    QRect caret = _caretRect();
    if (isReadOnly() || (caret.top() >= caretMargin && caret.bottom() <= height - caretMargin) ||
        height < 3 * caretMargin + caret.height())
        return;
    QScrollBar *bar = verticalScrollBar();
    for (int step = 0; step < 8 && caret.bottom() > height - caretMargin && bar->value() < bar->maximum(); ++step) {
        bar->setValue(bar->value() + 1);
        caret = _caretRect();
    }
    for (int step = 0; step < 8 && caret.top() < caretMargin && bar->value() > bar->minimum(); ++step) {
        bar->setValue(bar->value() - 1);
        caret = _caretRect();
    }
}

void MEditableText::keyPressEvent(QKeyEvent *event)
{
    ExactTextField::keyPressEvent(event);
    if (event->isAccepted())
        _keepCaretInside();
}

void MEditableText::inputMethodEvent(QInputMethodEvent *event)
{
    _caretCache.reset(); // composing moves the caret without changing the text
    QPlainTextEdit::inputMethodEvent(event);
    _keepCaretInside();
}

void MEditableText::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    if (!_watchingPresses) {
        qApp->installEventFilter(this);
        _watchingPresses = true;
    }
    _restartCaret();
}

void MEditableText::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return; // the focus comes back when the menu closes or the window is active again
    if (_watchingPresses) {
        qApp->removeEventFilter(this);
        _watchingPresses = false;
    }
    _restartCaret();
    emit editingFocusLost();
}

bool MEditableText::eventFilter(QObject *watched, QEvent *event)
{
    // A press anywhere else in the window takes the focus away, as in a form field, so that
    // leaving the field is noticed even where the press lands on something unfocusable.
    if (event->type() == QEvent::MouseButtonPress && hasFocus()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget != this && !isAncestorOf(widget) && widget->window() == window())
            clearFocus();
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void MEditableText::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool hasSelection = textCursor().hasSelection();
    auto add = [&](const QString &objectName, const QString &text, const QKeySequence &keys, bool enabled, auto slot) {
        QAction *action = menu->addAction(text, this, slot);
        action->setObjectName(objectName);
        action->setShortcut(keys);
        action->setEnabled(enabled);
    };
    if (!isReadOnly())
        add(QStringLiteral("cut"), tr("Cut"), QKeySequence::Cut, hasSelection, &QPlainTextEdit::cut);
    add(QStringLiteral("copy"), tr("Copy"), QKeySequence::Copy, hasSelection, &QPlainTextEdit::copy);
    if (!isReadOnly())
        add(QStringLiteral("paste"), tr("Paste"), QKeySequence::Paste, canPaste(), &QPlainTextEdit::paste);
    add(QStringLiteral("selectAll"), tr("Select All"), QKeySequence::SelectAll, !document()->isEmpty(),
        &QPlainTextEdit::selectAll);
    menu->popup(event->globalPos());
    event->accept();
}

void MEditableText::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        _caretCache.reset();
        if (_controller)
            _useFont(_controller->document());
        break;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ParentChange:
        _applyColors();
        break;
    default:
        break;
    }
}
