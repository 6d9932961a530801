/*
 * Builds a source field, a rendering and a message page into one stack and keeps title bar,
 * toolbar and status line in step with the page shown. The constructor creates the widgets, loads
 * the file, then starts listening for changes, so an edit runs from the field's document through
 * _setUnsaved to the status line. A save takes a snapshot of the text, waits for the background
 * write and clears the mark if the text still equals that snapshot. _readable, decided by the
 * load, gates mode flips, markup insertion and saving; _editing picks between field and rendering.
 */
#include "MarkdownEditor.h"
#include "ui/editors/SaveFailure.h"
#include "ui/editors/EditorTitleButton.h"
#include "ui/editors/MarkdownView.h"
#include "ui/widgets/Notify.h"

#include "core/storage/FileManager.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/CustomIcons.h"
#include "core/util/AtomicFile.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/ServiceLocator.h"
#include "core/util/Utf8Text.h"
#include "core/util/WorkerThread.h"
#include "ui/widgets/Guarded.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kTitleBarHeight = 48;
constexpr int kIconSize = EditorTitleButton::kIconSize;
constexpr int kButtonSize = EditorTitleButton::kButtonSize;

} // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Prefix and suffix are passed to insertMarkdown as they are: Bold turns a selected
// "word" into "**word**", while an entry with an empty suffix adds text in front of the selection
// only.
const QList<MarkdownEditor::FormatButton> &MarkdownEditor::formatButtons()
{
    static const QList<FormatButton> buttons{
        {QStringLiteral("B"), QStringLiteral("Bold"), QStringLiteral("**"), QStringLiteral("**")},
        {QStringLiteral("I"), QStringLiteral("Italic"), QStringLiteral("*"), QStringLiteral("*")},
        {QStringLiteral("H1"), QStringLiteral("Heading 1"), QStringLiteral("# "), QString()},
        {QStringLiteral("H2"), QStringLiteral("Heading 2"), QStringLiteral("## "), QString()},
        {QStringLiteral("H3"), QStringLiteral("Heading 3"), QStringLiteral("### "), QString()},
        {QStringLiteral("Link"), QStringLiteral("Insert Link"), QStringLiteral("["), QStringLiteral("](url)")},
        {QStringLiteral("Image"), QStringLiteral("Insert Image"), QStringLiteral("![alt text]("), QStringLiteral(")")},
        {QStringLiteral("List"), QStringLiteral("Bulleted List"), QStringLiteral("- "), QString()},
        {QStringLiteral("1."), QStringLiteral("Numbered List"), QStringLiteral("1. "), QString()},
        {QStringLiteral("Code"), QStringLiteral("Code Block"), QStringLiteral("```\n"), QStringLiteral("\n```")},
        {QStringLiteral("Quote"), QStringLiteral("Blockquote"), QStringLiteral("> "), QString()},
        {QStringLiteral("---"), QStringLiteral("Horizontal Rule"), QStringLiteral("---\n"), QString()},
    };
    return buttons;
}

// Members are initialised in the order the header declares them, so _body exists before the pages
// that take it as parent. The buttons and the toolbar start as null and are made below; all of
// them must exist before _loadMarkdownFile, which shows or hides them without a null check.
MarkdownEditor::MarkdownEditor(const QString &filePath, QWidget *parent)
    : QWidget(parent), _file(filePath), _title(new QLabel(this)), _modeButton(nullptr), _saveButton(nullptr),
      _toolbar(nullptr), _body(new QStackedWidget(this)), _field(new ExactTextField<QPlainTextEdit>(_body)),
      _preview(new MarkdownView(_body)), _message(new QLabel(_body)), _statusFile(new QLabel(this)),
      _unsavedMark(new QLabel(QStringLiteral("Unsaved Changes"), this))
{
    setObjectName(QStringLiteral("markdownEditor"));
    const QString fileName = QFileInfo(_file).fileName();

    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("editorTitleBar"));
    titleBar->setFixedHeight(kTitleBarHeight);
    EditorTitleButton::styleTitle(_title);
    _title->setText(_file.isEmpty() ? QStringLiteral("MuhMArkDownWidget") : QStringLiteral("Editing: ") + fileName);
    _modeButton = EditorTitleButton::make(titleBar, QStringLiteral("modeButton"), QStringLiteral("Preview Mode"));
    _saveButton = EditorTitleButton::make(titleBar, QStringLiteral("saveButton"), QStringLiteral("Save"));
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(16, 0, 8, 0);
    titleRow->setSpacing(4);
    titleRow->addWidget(_title, 1);
    titleRow->addWidget(_modeButton);
    titleRow->addWidget(_saveButton);

    _toolbar = _buildFormatToolbar();

    // The divider draws nothing itself: it reserves one pixel of height in the column, and
    // paintEvent fills its geometry.
    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("editorDivider"));
    divider->setFixedHeight(1);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setAutoFillBackground(false);

    _field->setObjectName(QStringLiteral("markdownField"));
    _field->setPlaceholderText(QStringLiteral("..."));
    _field->setFrameShape(QFrame::NoFrame);
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit#markdownField { background: transparent; border: none; }"));
    _field->document()->setDocumentMargin(12);
    QFont mono(QStringLiteral("monospace"));
    // With the style hint Qt looks for a fixed-width font when the system has no family of that
    // name.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(16);
    _field->setFont(mono);
    _field->installEventFilter(this);

    _preview->setObjectName(QStringLiteral("markdownPreview"));

    _message->setObjectName(QStringLiteral("unreadableMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setContentsMargins(24, 24, 24, 24);

    _body->addWidget(_field);
    _body->addWidget(_preview);
    _body->addWidget(_message);

    auto *statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("statusLine"));
    _statusFile->setObjectName(QStringLiteral("statusFile"));
    _statusFile->setText(_file.isEmpty() ? QStringLiteral("Unsaved Document") : QStringLiteral("File: ") + fileName);
    _statusFile->setMinimumWidth(0);
    // Ignoring the width hint lets a long file name be cut off instead of forcing the editor
    // wider.
    _statusFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _unsavedMark->setObjectName(QStringLiteral("unsavedMark"));
    QFont italic = _unsavedMark->font();
    italic.setItalic(true);
    _unsavedMark->setFont(italic);
    // Hidden by hand to match the initial _unsaved: the _setUnsaved(false) of the first load finds
    // no difference and returns without touching the mark.
    _unsavedMark->setVisible(false);
    auto *statusRow = new QHBoxLayout(statusBar);
    statusRow->setContentsMargins(16, 6, 16, 6);
    statusRow->addWidget(_statusFile, 1);
    statusRow->addWidget(_unsavedMark);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar);
    column->addWidget(_toolbar);
    column->addWidget(divider);
    column->addWidget(_body, 1);
    column->addWidget(statusBar);

    auto *save = new QAction(this);
    save->setShortcut(QKeySequence::Save);
    // Ctrl+S reaches this action only while the focus is in this editor or one of its children.
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(save);
    // A slot cannot await, so the save runs detached and its bool is dropped; the outcome reaches
    // the user through the notice and listeners through saveFinished.
    const auto startSave = [this] {
        runDetached(withoutResult(saveMarkdownFile()), QStringLiteral("the Markdown editor's save"));
    };
    connect(save, &QAction::triggered, this, startSave);
    connect(_saveButton, &QToolButton::clicked, this, startSave);
    connect(_modeButton, &QToolButton::clicked, this, &MarkdownEditor::toggleMode);

    _loadMarkdownFile();
    // Attached after loading: the loaded text is not a change.
    connect(_field->document(), &QTextDocument::contentsChanged, this, [this] {
        // Runs on each change, also when the mark is already set, whereas _setUnsaved acts only on
        // the first.
        forgetDiscard();
        _setUnsaved(true);
    });
    // _showMode returns before theming when the file is unreadable, so the theme is applied here
    // as well.
    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
}

MarkdownEditor::~MarkdownEditor()
{
    // This has to happen in this destructor's body: virtual calls still reach this class's
    // overrides, and _field, which text() reads, is deleted only later, by the QWidget destructor.
    if (needsAskingBeforeClose())
        writeUnaskedChanges(text().toUtf8());
}

// Puts the format buttons into a scroll area, so that a narrow editor scrolls the row sideways
// instead of being held open by its width.
QWidget *MarkdownEditor::_buildFormatToolbar()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("formatToolbar"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#formatToolbar, QScrollArea#formatToolbar > QWidget > QWidget "
                                         "{ background: transparent; }"));
    auto *row = new QWidget(scroll);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
    for (const FormatButton &format : formatButtons()) {
        auto *button = new QToolButton(row);
        button->setObjectName(QStringLiteral("formatButton"));
        button->setText(format.label);
        button->setToolTip(format.toolTip);
        button->setAutoRaise(true);
        // Without focus of their own the buttons leave it in the field when clicked.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumSize(36, 32);
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
        // Copied for the lambda, which outlives this pass of the loop.
        const QString prefix = format.prefix;
        const QString suffix = format.suffix;
        connect(button, &QToolButton::clicked, this, [this, prefix, suffix] { insertMarkdown(prefix, suffix); });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    scroll->setWidget(row);
    // Room for the horizontal scroll bar is kept even while it is hidden, so it does not cover the
    // buttons when it appears. Buttons of at least 32 pixels and margins of 4 above and below make
    // the row 40 or more, and the bar's height comes on top.
    scroll->setFixedHeight(row->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    return scroll;
}

// Reads the file and resets the state that depends on it. An empty problem means readable, so an
// empty path gives an empty, editable document. A read error arrives as an exception and text that
// is not UTF-8 as an empty optional; both end in a message.
void MarkdownEditor::_loadMarkdownFile()
{
    QString text;
    QString problem;
    if (!_file.isEmpty()) {
        // A save of this file may still be on its way to the disk.
        waitForDiskThread();
        try {
            const QByteArray bytes = readWholeFile(_file);
            if (const std::optional<QString> read = strictUtf8Text(bytes))
                text = *read;
            else
                problem = QStringLiteral("This file is not UTF-8 text, so it cannot be edited here.");
        } catch (const std::exception &error) {
            problem = QStringLiteral("This file cannot be opened as text.\n%1").arg(errorText(error));
        }
    }
    _readable = problem.isEmpty();
    _field->setExactText(_readable ? text : QString());
    // New text puts the cursor where the user did not choose, so insertMarkdown does nothing until
    // the field gets the focus again.
    _cursorPlaced = false;
    _message->setText(problem);
    _setUnsaved(false);
    // Hiding the buttons does not disable Ctrl+S; saveMarkdownFile and toggleMode check _readable
    // themselves.
    _saveButton->setVisible(_readable);
    _modeButton->setVisible(_readable);
    _showMode();
}

QString MarkdownEditor::text() const
{
    return _field->exactText();
}

bool MarkdownEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event is passed on, so the field still handles its focus as usual.
    if (watched == _field && event->type() == QEvent::FocusIn)
        _cursorPlaced = true;
    return QWidget::eventFilter(watched, event);
}

void MarkdownEditor::toggleMode()
{
    if (!_readable)
        return;
    _editing = !_editing;
    _showMode();
}

// Brings the widgets in line with _readable and _editing, and changes neither. The message page
// takes precedence over both modes.
void MarkdownEditor::_showMode()
{
    if (!_readable) {
        _toolbar->setVisible(false);
        _body->setCurrentWidget(_message);
        return;
    }
    _toolbar->setVisible(_editing);
    if (_editing) {
        _body->setCurrentWidget(_field);
    } else {
        // The rendering always shows the text as it is now, unsaved typing included.
        _preview->showMarkdown(text(), QFileInfo(_file).absolutePath());
        _body->setCurrentWidget(_preview);
    }
    _modeButton->setToolTip(_editing ? QStringLiteral("Preview Mode") : QStringLiteral("Edit Mode"));
    // The mode icon depends on _editing, so it is drawn again after each flip.
    _applyTheme();
}

// With "word" selected at 2 to 6 in "a word b", Bold gives "a **word** b" and the caret goes to 6
// + 4 = 10, behind the closing mark. With no selection at 2 it goes to 2 + 2 = 4, between the two
// marks, ready for typing.
void MarkdownEditor::insertMarkdown(const QString &prefix, const QString &suffix)
{
    // Before the field ever took the focus its cursor is no place the user chose.
    if (!_readable || !_editing || !_cursorPlaced)
        return;
    QTextCursor cursor = _field->textCursor();
    // Start is never greater than end, whichever way the selection was dragged.
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // Positions count a line break as one, as the markup's line feeds do.
    const int caret = start == end ? start + int(prefix.size()) : end + int(prefix.size() + suffix.size());
    // One edit: one change for the unsaved mark and one step for undo. The selected text stays
    // as it is, its line endings included.
    cursor.beginEditBlock();
    // The suffix goes in first because inserting the prefix would shift end. Setting the position
    // also drops the cursor's selection, which an insertion would otherwise replace.
    cursor.setPosition(end);
    FieldText::insert(cursor, suffix);
    cursor.setPosition(start);
    FieldText::insert(cursor, prefix);
    cursor.endEditBlock();
    cursor.setPosition(caret);
    // textCursor() returned a copy, so the field's own cursor moves only when this one is set
    // back.
    _field->setTextCursor(cursor);
    _field->setFocus(Qt::OtherFocusReason);
}

void MarkdownEditor::_setUnsaved(bool unsaved)
{
    // Keeps unsavedChanged to real transitions: a long run of typing emits it once.
    if (unsaved == _unsaved)
        return;
    _unsaved = unsaved;
    _unsavedMark->setVisible(unsaved);
    emit unsavedChanged(unsaved);
}

// The coroutine is suspended while the file is written, and the user can go on typing meanwhile.
// An unreadable file ends it at once, with neither notice nor signal. A failed write leaves the
// mark as it is.
QCoro::Task<bool> MarkdownEditor::saveMarkdownFile()
{
    if (!_readable)
        co_return false;
    // Taken before the wait, to tell later typing apart: if "ab" is written and the field holds
    // "abc" by then, the mark stays.
    const QString saved = text();
    QString failure;
    if (!_file.isEmpty()) {
        QCoro::Task<> writing = writeInBackground(_file, saved.toUtf8());
        try {
            co_await guarded(this, writing);
        } catch (const std::exception &error) {
            failure = reportSaveFailure(error);
        }
    }
    if (failure.isEmpty()) {
        // Typing that arrived while the file was written is still unsaved.
        if (text() == saved)
            _setUnsaved(false);
        notifyUser(this, QStringLiteral("File saved successfully"), false);
    } else {
        notifyUser(this, failure, true);
    }
    // Emitted after the mark is updated, so a listener that asks hasUnsavedChanges gets the new
    // state.
    emit saveFinished(failure.isEmpty());
    co_return failure.isEmpty();
}

void MarkdownEditor::paintEvent(QPaintEvent *)
{
    // containerColor1 is the title bar's and the whole editor's background; the divider under
    // the toolbar is a thin line in the icon colour.
    QPainter painter(this);
    painter.fillRect(rect(), customColors().containerColor1);
    if (auto *divider = findChild<QFrame *>(QStringLiteral("editorDivider"))) {
        QColor line = customColors().iconColor;
        line.setAlphaF(0.3f);
        // The divider is a direct child, so its geometry is already in the coordinates this
        // painter uses.
        painter.fillRect(divider->geometry(), line);
    }
}

// Needs both title buttons to exist. The mode button shows the mode a click leads to: the preview
// icon while editing, the edit icon while previewing.
void MarkdownEditor::_applyTheme()
{
    // Icons are rendered for the screen's pixel density, or at 1.0 when there is no application
    // object.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QColor color = customColors().iconColor;
    const QString modeIcon = _editing ? QStringLiteral(":/assets/icons/editor_mode_preview.svg")
                                      : QStringLiteral(":/assets/icons/editor_mode_edit.svg");
    _modeButton->setIcon(QIcon(CustomIcons::renderTinted(modeIcon, kIconSize, color, dpr)));
    _saveButton->setIcon(
        QIcon(CustomIcons::renderTinted(QStringLiteral(":/assets/icons/editor_save.svg"), kIconSize, color, dpr)));
    // paintEvent reads the colours afresh, so a repaint is enough to change the background and the
    // divider.
    update();
}
