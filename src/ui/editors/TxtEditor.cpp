/*
 * Shows one text file in a field and writes it back on request. _load() fills the field and sets
 * _savedText and _readable, on which the rest leans: hasUnsavedChanges() compares the field with
 * _savedText, and saveFile() refuses to write while _readable is false. A save copies the text,
 * hands its bytes to writeInBackground() and moves _savedText to that copy only when the write
 * succeeded. The destructor deals with changes still open when the editor goes.
 */
#include "TxtEditor.h"
#include "ui/editors/SaveFailure.h"
#include "ui/editors/EditorTitleButton.h"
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
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Success is told by problem alone: when both strings are empty, the file was read and holds no
// text.
struct TextRead {
    QString text;
    // Empty when the file reads as UTF-8 text; otherwise what to tell the user instead.
    QString problem;
};

// A read that throws and bytes that fail the strict decoding both come back as a message, with no
// partial text beside it.
TextRead readText(const QString &path)
{
    QByteArray bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const std::exception &error) {
        return {{}, QStringLiteral("This file cannot be opened as text.\n%1").arg(errorText(error))};
    }
    std::optional<QString> text = strictUtf8Text(bytes);
    if (!text)
        return {{}, QStringLiteral("This file is not UTF-8 text, so it cannot be edited here.")};
    return {*std::move(text), {}};
}
} // namespace

// _field and _message take _body as their parent, so _body must stay declared before them.
// _saveButton starts null because its parent, the title bar, is only built below.
TxtEditor::TxtEditor(const QString &file, QWidget *parent)
    : QWidget(parent), _file(file), _title(new QLabel(this)), _saveButton(nullptr),
      _body(new QStackedWidget(this)), _field(new ExactTextField<QPlainTextEdit>(_body)), _message(new QLabel(_body))
{
    setObjectName(QStringLiteral("txtEditor"));

    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("editorTitleBar"));
    titleBar->setFixedHeight(kTitleBarHeight);
    EditorTitleButton::styleTitle(_title);
    _title->setText(QStringLiteral("Editing: ") + QFileInfo(file).fileName());
    _title->setTextInteractionFlags(Qt::NoTextInteraction);
    _saveButton = EditorTitleButton::make(titleBar, QStringLiteral("saveButton"), QStringLiteral("Save File"));

    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(16, 0, 8, 0);
    titleRow->setSpacing(8);
    titleRow->addWidget(_title, 1);
    titleRow->addWidget(_saveButton);

    _field->setObjectName(QStringLiteral("textField"));
    _field->setPlaceholderText(QStringLiteral("..."));
    _field->setFrameShape(QFrame::NoFrame);
    _field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The editor's own fill shows through; the text starts at the top with some room around.
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit#textField { background: transparent; border: none; }"));
    _field->document()->setDocumentMargin(12);
    QFont fieldFont = _field->font();
    fieldFont.setPixelSize(14);
    _field->setFont(fieldFont);

    _message->setObjectName(QStringLiteral("unreadableMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setContentsMargins(24, 24, 24, 24);
    _message->setProperty("themeRole", QStringLiteral("secondaryText"));

    _body->addWidget(_field);
    _body->addWidget(_message);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar);
    column->addWidget(_body, 1);

    auto *save = new QAction(this);
    save->setShortcut(QKeySequence::Save);
    // The focus is normally in the field, a child of this widget, so the shortcut has to cover
    // children; it does not fire while the focus is elsewhere in the window.
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(save);
    // The result can be dropped because saveFile() tells the user the outcome itself.
    const auto startSave = [this] { runDetached(withoutResult(saveFile()), QStringLiteral("the text editor's save")); };
    connect(save, &QAction::triggered, this, startSave);
    connect(_saveButton, &QToolButton::clicked, this, startSave);

    // Comes before textChanged is connected, so that the first fill does not count as typing and
    // call forgetDiscard().
    _load();
    // Typing after a discard is a new change.
    connect(_field, &QPlainTextEdit::textChanged, this, [this] { forgetDiscard(); });
    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
}

// The work is done in this body because text() needs the field, a child that QWidget's destructor
// deletes afterwards.
TxtEditor::~TxtEditor()
{
    if (needsAskingBeforeClose())
        writeUnaskedChanges(text().toUtf8());
}

QString TxtEditor::text() const
{
    return _field->exactText();
}

void TxtEditor::revertToFile()
{
    _load();
}

// Reads on the calling thread, so the field, _savedText and _readable already agree when the
// constructor or revertToFile() goes on.
void TxtEditor::_load()
{
    // A save of this file may still be on its way to the disk.
    waitForDiskThread();
    TextRead read = readText(_file);
    _readable = read.problem.isEmpty();
    // Setting the text also puts the cursor back at the start and clears the undo history.
    _field->setExactText(read.text);
    _savedText = read.text;
    _message->setText(read.problem);
    // The cast gives both branches a common pointer type; the two widget classes have none by
    // themselves.
    _body->setCurrentWidget(_readable ? static_cast<QWidget *>(_field) : _message);
    // Hiding the button leaves the Ctrl+S action active, which is why saveFile() checks _readable
    // again.
    _saveButton->setVisible(_readable);
}

QCoro::Task<bool> TxtEditor::saveFile()
{
    // Writing the field of an unreadable file would destroy content the user never saw.
    if (!_readable)
        co_return false;
    // What is written, and so saved: typing that arrives during the write is not.
    const QString written = text();
    QCoro::Task<> writing = writeInBackground(_file, written.toUtf8());
    QString failure;
    try {
        co_await guarded(this, writing);
    } catch (const std::exception &error) {
        failure = reportSaveFailure(error);
    }
    if (failure.isEmpty()) {
        // If "ab" is being written while the user types "c", _savedText becomes "ab" and the
        // field's "abc" still counts as unsaved. After a failure _savedText keeps its old value,
        // so the changes stay unsaved.
        _savedText = written;
        notifyUser(this, QStringLiteral("File saved!"), false, kSavedNoticeMs);
    } else {
        notifyUser(this, failure, true, SnackBarHost::kDefaultDurationMs);
    }
    // Sent after _savedText is updated, so a listener that asks hasUnsavedChanges() gets the new
    // answer. The early return for an unreadable file sends nothing.
    emit saveFinished(failure.isEmpty());
    co_return failure.isEmpty();
}

bool TxtEditor::hasUnsavedChanges() const
{
    // Compares whole texts rather than keeping a flag, so typing a letter and deleting it again
    // leaves nothing to save.
    return _readable && text() != _savedText;
}

void TxtEditor::paintEvent(QPaintEvent *)
{
    // containerColor is the title bar's and the whole editor's background.
    QPainter painter(this);
    painter.fillRect(rect(), customColors().containerColor);
}

// The icon is a picture already tinted with the theme's colour, so each theme change has to render
// it anew; update() makes paintEvent() fetch the new background.
void TxtEditor::_applyTheme()
{
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    _saveButton->setIcon(QIcon(CustomIcons::renderTinted(QStringLiteral(":/assets/icons/editor_save.svg"), EditorTitleButton::kIconSize,
                                                         customColors().iconColor, dpr)));
    update();
}
