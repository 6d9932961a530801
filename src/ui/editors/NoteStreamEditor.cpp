/*
 * Shows one note file as a list of cards with a field for new notes, and writes changes back after
 * a short delay. The constructor starts an asynchronous read that fills the model; later changes
 * go to the model and restart a timer, whose timeout writes all notes out. A file that could not
 * be read is not written until the user chooses to replace it. Deleted notes are kept in memory so
 * that a notification button or Ctrl+Z can bring them back. Text left in the new-note field is
 * stored as a draft on quitting and on destruction.
 */
#include "NoteStreamEditor.h"
#include "ui/editors/EditorTitleButton.h"

#include "EmojiButton.h"
#include "EmojiData.h"
#include "EmojiImages.h"
#include "EmojiPicker.h"
#include "NoteCardDelegate.h"
#include "NoteListModel.h"
#include "NoteListView.h"
#include "core/notes/YamlService.h"
#include "ui/widgets/Notify.h"
#include "core/storage/FileManager.h"
#include "core/util/AtomicFile.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "ui/editors/SaveFailure.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/TextFieldCursor.h"
#include "core/util/Utf8Text.h"
#include "core/util/WorkerThread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kNewNoteEmojiSize = 20;
constexpr int kNewNoteIconSize = 30;
constexpr int kFieldMinHeight = 24;
const QString kFieldLabel = QStringLiteral("Add new Note");
const QString kFieldHint = QStringLiteral("Press Enter to add, Shift+Enter for new line");

struct StreamRead {
    NoteList notes;
    // Empty when the file read as a note stream (or does not exist: then nothing can be lost).
    QString problem;
    // The file began with a UTF-8 byte-order mark, which its saves keep.
    bool byteOrderMark = false;
};

constexpr char16_t kByteOrderMark = 0xFEFF;

// Sees Ctrl+Z typed anywhere inside the editor before the focused field does, so that a
// deleted note can be brought back from wherever the focus is.
class UndoKeyWatch : public QObject {
public:
    // The editor is the parent, so the watch is destroyed with it, and Qt then drops it from the
    // application's event filters.
    UndoKeyWatch(QWidget *editor, std::function<bool()> undo) : QObject(editor), _editor(editor), _undo(std::move(undo))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Undo))
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // As a filter on the application it sees the keys of other windows and editors too, hence
        // the ancestor test. The undo runs last, only for keys inside this editor, and its result
        // decides whether the key is swallowed or goes on to the focused field.
        return widget && (widget == _editor || _editor->isAncestorOf(widget)) && _undo();
    }

private:
    QWidget *_editor;
    std::function<bool()> _undo;
};

// Runs through onDiskThread, so it touches no widget and works only on its path. Errors thrown
// while reading or parsing come back as text in problem, which the caller takes as the sign that
// saving must stay off.
StreamRead readStream(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    QByteArray bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const std::exception &error) {
        return {{}, errorText(error)};
    }
    std::optional<QString> text = strictUtf8Text(bytes);
    if (!text)
        return {{}, QStringLiteral("The file is not UTF-8 text.")};
    // The mark is cut off before parsing and remembered as a flag, from which _saveFile puts it
    // back.
    const bool byteOrderMark = text->startsWith(QChar(kByteOrderMark));
    if (byteOrderMark)
        text->remove(0, 1);
    // A file with no content, or with nothing but the mark, is a valid stream without notes and
    // never reaches the parser.
    if (text->isEmpty())
        return {{}, {}, byteOrderMark};
    try {
        return {YamlService::notesFromYaml(*text), {}, byteOrderMark};
    } catch (const std::exception &error) {
        // The flag is passed on even when parsing fails, so a file replaced by new notes still
        // keeps its mark.
        return {{}, errorText(error), byteOrderMark};
    }
}
} // namespace

NoteStreamEditor::NoteStreamEditor(const QString &filePath, QWidget *parent)
    : QWidget(parent), _file(filePath), _model(new NoteListModel(this)), _list(new NoteListView(_model, this)),
      _title(new QLabel(this)), _banner(new QFrame(this)), _bannerText(new QLabel(_banner)),
      _replaceButton(new QPushButton(QStringLiteral("Replace it with new notes"), _banner)),
      _newNoteArea(new QFrame(this)),
      _newNoteIconButton(new EmojiButton(QString(), kNewNoteIconSize, true, _newNoteArea)),
      _newNoteGap(new QWidget(_newNoteArea)), _fieldFrame(new QFrame(_newNoteArea)),
      _newNoteField(new NoteTextField(_fieldFrame)), _fieldLabel(new QLabel(kFieldLabel, _newNoteArea)),
      _newNoteEmojiButton(new QToolButton(_fieldFrame)),
      _saveTimer(new QTimer(this)), _scrollAnimation(new QPropertyAnimation(this)),
      _pickerAnchor(new QWidget(_list->viewport()))
{
    setObjectName(QStringLiteral("noteStreamEditor"));

    // Title bar: the file's name.
    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("editorTitleBar"));
    titleBar->setFixedHeight(kTitleBarHeight);
    EditorTitleButton::styleTitle(_title);
    _title->setText(QFileInfo(filePath).fileName());
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(16, 0, 8, 0);
    titleRow->addWidget(_title, 1);

    // The banner shown instead of saving over a file that could not be read.
    _banner->setObjectName(QStringLiteral("unreadableBanner"));
    _bannerText->setObjectName(QStringLiteral("unreadableMessage"));
    _bannerText->setWordWrap(true);
    _bannerText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _replaceButton->setObjectName(QStringLiteral("replaceButton"));
    _replaceButton->setCursor(Qt::PointingHandCursor);
    auto *bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(16, 10, 12, 10);
    bannerRow->setSpacing(12);
    bannerRow->addWidget(_bannerText, 1);
    bannerRow->addWidget(_replaceButton, 0, Qt::AlignVCenter);
    connect(_replaceButton, &QPushButton::clicked, this, &NoteStreamEditor::replaceUnreadableFile);
    _banner->hide();

    QFont noteFont = _list->font();
    noteFont.setPixelSize(14);
    // This reaches the model through NoteListView::changeEvent, which passes the font on and
    // schedules a new layout.
    _list->setFont(noteFont);

    // The new-note area: [icon or gap] [field with its emoji button].
    _newNoteArea->setObjectName(QStringLiteral("newNoteArea"));
    _newNoteIconButton->setObjectName(QStringLiteral("newNoteIcon"));
    _newNoteIconButton->setFocusPolicy(Qt::NoFocus);
    _newNoteIconButton->setCursor(Qt::PointingHandCursor);
    // The gap stands in for the icon button: _refreshNewNoteIcon shows exactly one of the two.
    _newNoteGap->setFixedWidth(8);
    _fieldFrame->setObjectName(QStringLiteral("newNoteFieldFrame"));
    _newNoteField->setObjectName(QStringLiteral("newNoteField"));
    _newNoteField->setAccessibleName(kFieldLabel);
    _newNoteField->setPlaceholderText(kFieldLabel);
    _fieldLabel->setObjectName(QStringLiteral("newNoteLabel"));
    // The label belongs to no layout and lies across the frame's top border, so it must let clicks
    // through to what is beneath it.
    _fieldLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    _fieldLabel->hide();
    _newNoteField->setFont(noteFont);
    _newNoteField->setStyleSheet(QStringLiteral("QTextEdit#newNoteField { background: transparent; border: none; }"));
    _newNoteField->setTabChangesFocus(true);
    _newNoteEmojiButton->setObjectName(QStringLiteral("newNoteEmojiButton"));
    _newNoteEmojiButton->setToolTip(QStringLiteral("Choose an icon"));
    _newNoteEmojiButton->setAutoRaise(true);
    _newNoteEmojiButton->setFocusPolicy(Qt::NoFocus);
    _newNoteEmojiButton->setCursor(Qt::PointingHandCursor);
    _newNoteEmojiButton->setFixedSize(36, 36);
    _newNoteEmojiButton->setIconSize(QSize(kNewNoteEmojiSize, kNewNoteEmojiSize));

    auto *fieldRow = new QHBoxLayout(_fieldFrame);
    fieldRow->setContentsMargins(12, 6, 4, 6);
    fieldRow->setSpacing(4);
    fieldRow->addWidget(_newNoteField, 1, Qt::AlignVCenter);
    fieldRow->addWidget(_newNoteEmojiButton, 0, Qt::AlignBottom);

    auto *areaRow = new QHBoxLayout(_newNoteArea);
    areaRow->setContentsMargins(4, 8, 8, 8);
    areaRow->setSpacing(0);
    areaRow->addWidget(_newNoteIconButton, 0, Qt::AlignVCenter);
    areaRow->addWidget(_newNoteGap);
    areaRow->addWidget(_fieldFrame, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar);
    column->addWidget(_banner);
    column->addWidget(_list, 1);
    auto *areaHolder = new QHBoxLayout;
    areaHolder->setContentsMargins(8, 4, 8, 8);
    areaHolder->addWidget(_newNoteArea);
    column->addLayout(areaHolder);

    // Card buttons are painted, not widgets, but the picker needs a widget to anchor to. This one
    // is laid over the clicked button's rectangle and lets the mouse through to the list.
    _pickerAnchor->setObjectName(QStringLiteral("noteEmojiAnchor"));
    _pickerAnchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    _pickerAnchor->hide();

    _saveTimer->setSingleShot(true);
    _saveTimer->setInterval(kSaveDelayMs);
    connect(_saveTimer, &QTimer::timeout, this, &NoteStreamEditor::_saveFile);

    _scrollAnimation->setTargetObject(_list->verticalScrollBar());
    _scrollAnimation->setPropertyName("value");
    _scrollAnimation->setDuration(kScrollAnimationMs);
    _scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);

    // The field is watched for keys and focus changes, the frame for moves and resizes that the
    // floating label has to follow.
    _newNoteField->installEventFilter(this);
    _fieldFrame->installEventFilter(this);
    connect(_newNoteField->document(), &QTextDocument::contentsChanged, this, &NoteStreamEditor::_fitNewNoteField);
    connect(_newNoteField->document(), &QTextDocument::contentsChanged, this, &NoteStreamEditor::_refreshFieldLabel);
    connect(_newNoteIconButton, &EmojiButton::clicked, this, &NoteStreamEditor::_toggleNewNoteEmojiSelection);
    connect(_newNoteEmojiButton, &QToolButton::clicked, this, &NoteStreamEditor::_toggleNewNoteEmojiSelection);

    connect(_list->cardDelegate(), &NoteCardDelegate::noteTextEdited, this, [this](int row, const QString &text) {
        // Only the text comes from the signal; the icon is taken from the model so that typing
        // does not lose it.
        if (row >= 0 && row < _model->rowCount())
            _updateItem(row, _model->note(row).icon(), text);
    });
    connect(_list, &NoteListView::deleteRequested, this, &NoteStreamEditor::_deleteNote);
    // Tells _undoByKey that a card's field has typing of its own to undo before a deleted note is
    // brought back.
    connect(_list->cardDelegate(), &NoteCardDelegate::noteTextEdited, this, [this] { _noteEditedSinceDeletion = true; });
    if (qApp)
        qApp->installEventFilter(new UndoKeyWatch(this, [this] { return _undoByKey(); }));
    connect(_list, &NoteListView::pickerRequested, this, &NoteStreamEditor::_toggleEmojiSelection);
    connect(_list, &NoteListView::bodyClicked, this, &NoteStreamEditor::_clearFocus);
    // A change still waiting when the application quits is written first, and the draft kept.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &NoteStreamEditor::flushPendingSave);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &NoteStreamEditor::storeDraft);
    }
    // Drafts live in the application folder, known once the storage is set up.
    if (const QString appFolder = FileManager::instance().appFolder(); !appFolder.isEmpty()) {
        _drafts.emplace(NoteDrafts::fileIn(appFolder));
        try {
            _storedDraft = _drafts->draft(_file);
        } catch (const std::exception &error) {
            // Drafts that can be neither read nor set aside are left alone.
            logLine(QStringLiteral("Error reading note drafts: ") + errorText(error));
            // Without a draft store, storeDraft returns at once, so nothing is written over the
            // drafts.
            _drafts.reset();
        }
        // _storedDraft stays as the last known stored text, against which storeDraft checks
        // whether a write is needed.
        _newNoteField->setNoteText(_storedDraft);
    }

    // The constructor goes on without waiting for the result; _loaded tells the other methods
    // whether the notes have arrived.
    runDetached(_readFile(), QStringLiteral("NoteStreamEditor: reading ") + _file);
    _refreshNewNoteIcon();
    _fitNewNoteField();
    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
}

NoteStreamEditor::~NoteStreamEditor()
{
    // A file deleted while open stays deleted. The last change is on disk once the editor has
    // gone: its write, after any save still under way, is waited for.
    if (QFileInfo::exists(_file)) {
        flushPendingSave();
        waitForDiskThread();
    }
    storeDraft();
    // The picker floats over the window, outside this editor: it goes with it.
    delete _picker.data();
}

NoteList NoteStreamEditor::notes() const
{
    return _model->notes();
}

bool NoteStreamEditor::hasPendingSave() const
{
    return _saveTimer->isActive();
}

QCoro::Task<> NoteStreamEditor::_readFile()
{
    // After any save of the file still on its way to the disk.
    QCoro::Task<StreamRead> reading = onDiskThread(&readStream, _file);
    StreamRead read = co_await guarded(this, reading);
    _readProblem = read.problem;
    _byteOrderMark = read.byteOrderMark;
    // An empty problem text is the only sign of success. After a failure the model is set to an
    // empty list, and a save of that list would wipe the file, so saving and the new-note area are
    // switched off together.
    _savesAllowed = _readProblem.isEmpty();
    _model->setNotes(read.notes);
    _banner->setVisible(!_savesAllowed);
    _newNoteArea->setEnabled(_savesAllowed);
    if (!_savesAllowed) {
        logLine(QStringLiteral("Note stream could not be read: ") + _readProblem);
        _bannerText->setText(QStringLiteral("This note stream could not be read, so it is shown empty and nothing "
                                            "is saved to it.\n") +
                             _readProblem);
    }
    _loaded = true;
    // An editor that has not been shown yet is left to showEvent, which asks for the first place
    // itself.
    if (isVisible())
        _showFirstPlace();
    emit loaded();
}

void NoteStreamEditor::replaceUnreadableFile()
{
    if (_savesAllowed)
        return;
    // Nothing is written here. The old content stays on disk until a change to the notes starts a
    // save.
    _savesAllowed = true;
    _banner->hide();
    _newNoteArea->setEnabled(true);
    _newNoteField->setFocus();
}

void NoteStreamEditor::flushPendingSave()
{
    // The running timer is the only record of an unsaved change, so an idle one means there is
    // nothing to write.
    if (!_saveTimer->isActive())
        return;
    // Stopped first, or the timeout would save the same state a second time.
    _saveTimer->stop();
    _saveFile();
}

void NoteStreamEditor::dropPendingSave()
{
    // The change itself stays in the model, so a later save would still write it.
    _saveTimer->stop();
}

void NoteStreamEditor::storeDraft()
{
    if (!_drafts)
        return;
    // A stream deleted while open takes its draft with it.
    const QString text = QFileInfo::exists(_file) ? _newNoteField->noteText() : QString();
    // Both quitting and the destructor come here; after a successful first call the second finds
    // the same text and writes nothing.
    if (text == _storedDraft)
        return;
    try {
        _drafts->setDraft(_file, text);
        // Updated only once the write has gone through, so a failed one is tried again at the next
        // call.
        _storedDraft = text;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error saving the note draft: ") + errorText(error));
    }
}

void NoteStreamEditor::_scheduleSave()
{
    // Starting a running timer restarts its full delay, so a burst of typing leads to one save
    // after the last change.
    _saveTimer->start();
}

void NoteStreamEditor::_saveFile()
{
    // The timer has already stopped by now, but the changes remain in the model.
    if (!_savesAllowed)
        return;
    QString yaml;
    try {
        // The whole stream is serialised, not just the changed note. If that fails, the error is
        // reported and no write starts, so the file keeps its earlier content.
        yaml = YamlService::notesToYaml(_model->notes());
        if (_byteOrderMark)
            yaml.prepend(QChar(kByteOrderMark));
    } catch (const std::exception &error) {
        reportSaveFailure(error);
        return;
    }
    runDetached(FileManager::instance().saveFile(_file, yaml), QStringLiteral("the note stream editor's save"));
    // Announces that a save was started and says nothing about its outcome.
    emit saveStarted();
}

bool NoteStreamEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The label is placed by hand, so it has to be moved whenever the layout moves or resizes the
    // frame.
    if (watched == _fieldFrame && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        _refreshFieldLabel();
    if (watched == _newNoteField) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (_handleKeyPress(static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::FocusIn:
            _newNoteField->setPlaceholderText(kFieldHint);
            // _applyTheme reads this property to pick the border colour, so it is set before the
            // call.
            _fieldFrame->setProperty("focused", true);
            _applyTheme();
            _refreshFieldLabel();
            break;
        case QEvent::FocusOut:
            _newNoteField->setPlaceholderText(kFieldLabel);
            _fieldFrame->setProperty("focused", false);
            _applyTheme();
            _refreshFieldLabel();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool NoteStreamEditor::_handleKeyPress(QKeyEvent *event)
{
    // Only the first press of a held key can add a note; its repeats go on to the field.
    if (!_newNoteField->hasFocus() || event->isAutoRepeat())
        return false;
    // The keypad's Enter is another key and goes to the field as usual.
    if (event->key() != Qt::Key_Return || (event->modifiers() & Qt::KeypadModifier))
        return false;
    if (event->modifiers() & Qt::ShiftModifier)
        return false;
    // The key is consumed even when nothing is added, so Enter in an empty field, or before the
    // notes have arrived, puts in no line break.
    _addNewItem();
    return true;
}

void NoteStreamEditor::_addNewItem()
{
    // Typed before the notes arrived: added once they are in place.
    const QString text = _newNoteField->noteText();
    // The text stays in the field until then, because a note appended before the read ends would
    // be replaced by setNotes.
    if (text.isEmpty() || !_loaded)
        return;
    // The default icon is stored as no icon. The choice itself is not reset, so the next note
    // starts with the same icon.
    const QString icon = _newNoteIcon == kDefaultNewNoteIcon ? QString() : _newNoteIcon;
    _newNoteField->clear();
    _model->appendNote(Note(text, icon));
    _newNoteField->setFocus();
    _scheduleSave();
    // Clearing the field can change its height, and with it the list's height and scroll range, so
    // the scroll waits until control is back in the event loop.
    QTimer::singleShot(0, this, [this] { _scrollToBottom(true); });
}

void NoteStreamEditor::_scrollToBottom(bool animate)
{
    // A row just appended counts in the bar's maximum only after the layout, and both branches
    // below read that maximum.
    _list->layoutNow();
    QScrollBar *bar = _list->verticalScrollBar();
    // An animation still running would go on overwriting the position set here.
    _scrollAnimation->stop();
    if (!animate || !isVisible()) {
        bar->setValue(bar->maximum());
        return;
    }
    _scrollAnimation->setStartValue(bar->value());
    _scrollAnimation->setEndValue(bar->maximum());
    _scrollAnimation->start();
}

void NoteStreamEditor::_deleteNote(int index)
{
    if (index < 0 || index >= _model->rowCount())
        return;
    // The picker and the text field of this note are closed while its row still exists; those of
    // other notes stay open.
    if (_pickerNote.isValid() && _pickerNote.row() == index)
        _hideEmojiSelection();
    if (_list->cardDelegate()->openRow() == index)
        _list->closeField();
    // Deletions are known by id, not by row, since rows shift with each further deletion and
    // several notifications may each offer their own undo.
    const quint64 id = _nextDeletionId++;
    _deleted.append({id, index, _model->note(index)});
    // The state of the field at this moment is what _undoByKey later compares with, to tell
    // whether anything was typed since.
    _newNoteTextAtDeletion = _newNoteField->noteText();
    _noteEditedSinceDeletion = false;
    _model->removeNote(index);
    _scheduleSave();
    // The undo button may be pressed after the editor has gone; the guarded pointer is then null
    // and the action does nothing.
    QPointer<NoteStreamEditor> self(this);
    notifyUser(this, kNoteDeletedMessage, false, SnackBarHost::kDefaultDurationMs, {kUndoLabel, [self, id] {
                   if (self)
                       self->_restoreDeleted(id);
               }});
}

void NoteStreamEditor::_restoreDeleted(quint64 id)
{
    const auto at = std::find_if(_deleted.begin(), _deleted.end(), [id](const DeletedNote &d) { return d.id == id; });
    // The note was already brought back by the key or the button, so it is not inserted twice.
    if (at == _deleted.end())
        return;
    // Copied first, because erasing the entry invalidates the iterator.
    const DeletedNote deleted = *at;
    _deleted.erase(at);
    _newNoteTextAtDeletion = _newNoteField->noteText();
    _noteEditedSinceDeletion = false;
    _model->insertNote(deleted.row, deleted.note);
    _scheduleSave();
    // The list may have become shorter since the deletion. A note deleted from row 5 and restored
    // into a list that then has 4 rows gives min(5, 3), so the last row is scrolled to.
    _list->scrollTo(_model->index(std::min(deleted.row, _model->rowCount() - 1)));
}

bool NoteStreamEditor::restoreLastDeletedNote()
{
    if (_deleted.isEmpty())
        return false;
    // The latest deletion comes back first, so repeated calls walk back through the earlier ones.
    _restoreDeleted(_deleted.last().id);
    return true;
}

// Returns false to let Ctrl+Z through to the focused field, true when a note was restored.
bool NoteStreamEditor::_undoByKey()
{
    if (_deleted.isEmpty())
        return false;
    // Typing since the deletion is undone first, by the field itself.
    QWidget *focused = QApplication::focusWidget();
    // If the field held "milk" at the deletion and now holds "milk tea", the key goes to the
    // field. Once the text is "milk" again, the next Ctrl+Z restores the note.
    if (focused == _newNoteField && _newNoteField->noteText() != _newNoteTextAtDeletion)
        return false;
    // For a card's field a flag is used instead of a comparison: after an edit to any card, the
    // key stays with the field until the next deletion or restore clears the flag.
    if (focused && focused != _newNoteField && qobject_cast<NoteTextField *>(focused) && _noteEditedSinceDeletion)
        return false;
    return restoreLastDeletedNote();
}

void NoteStreamEditor::_updateItem(int index, const QString &icon, const QString &text)
{
    if (index < 0 || index >= _model->rowCount())
        return;
    // Read before the replacement, after which the old icon is gone from the model.
    const bool iconChanged = _model->note(index).icon() != icon;
    // Both typing and picking an icon come through here; when the model reports no replacement, no
    // save is scheduled.
    if (!_model->replaceNote(index, Note(text, icon)))
        return;
    // A card with an icon has less room for its text.
    if (iconChanged)
        _list->doItemsLayout();
    _scheduleSave();
}

void NoteStreamEditor::_toggleEmojiSelection(int row, const QRect &anchorInList)
{
    // Read before hiding, which clears the state it depends on. A second click on the same card
    // therefore closes the picker, whether it hits the icon or the emoji button.
    const bool wasOpen = _picker && _pickerNote.isValid() && _pickerNote.row() == row;
    _hideEmojiSelection();
    if (wasOpen)
        return;
    _pickerAnchor->setGeometry(anchorInList);
    _pickerAnchor->show();
    _showPicker(_pickerAnchor, _model->note(row).icon());
    // A persistent index follows its note: with the picker open on row 4, deleting row 1 leaves it
    // pointing at row 3. It is set after _hideEmojiSelection, which would reset it.
    _pickerNote = QPersistentModelIndex(_model->index(row));
    _pickerForNewNote = false;
}

void NoteStreamEditor::_toggleNewNoteEmojiSelection()
{
    const bool wasOpen = _picker && _pickerForNewNote;
    _hideEmojiSelection();
    if (wasOpen)
        return;
    // The icon button leads here too, but it is hidden while no icon of its own is shown, so the
    // picker is anchored to the emoji button in both cases.
    _showPicker(_newNoteEmojiButton, _newNoteIcon);
    _pickerForNewNote = true;
}

void NoteStreamEditor::_showPicker(QWidget *anchor, const QString &current)
{
    auto *picker = new EmojiSelectionOverlay(anchor, current, EmojiData::availableEmojis(), window());
    picker->setObjectName(QStringLiteral("emojiPicker"));
    _picker = picker;
    // The target is looked up when an emoji is chosen, not when the picker is made, so the callers
    // can set _pickerForNewNote after this method returns.
    connect(picker, &EmojiSelectionOverlay::emojiSelected, this, [this](const QString &emoji) {
        if (_pickerForNewNote)
            _selectNewNoteEmoji(emoji);
        else
            _selectEmoji(emoji);
    });
    connect(picker, &EmojiSelectionOverlay::closeRequested, this, &NoteStreamEditor::_hideEmojiSelection);
    picker->show();
}

void NoteStreamEditor::_hideEmojiSelection()
{
    if (_picker) {
        // Its signals come from inside its own event handlers: let it finish first.
        _picker->hide();
        _picker->deleteLater();
    }
    // Cleared at once, without waiting for the delayed deletion, so that the next click already
    // finds the picker closed.
    _picker = nullptr;
    _pickerNote = QPersistentModelIndex();
    _pickerForNewNote = false;
    _pickerAnchor->hide();
}

void NoteStreamEditor::_selectEmoji(const QString &emoji)
{
    // The note may have gone while the picker was open; the choice is then dropped. Its text is
    // read now, so anything typed since the picker opened is kept.
    if (_pickerNote.isValid()) {
        const int row = _pickerNote.row();
        _updateItem(row, emoji, _model->note(row).text());
    }
    _hideEmojiSelection();
}

void NoteStreamEditor::_selectNewNoteEmoji(const QString &emoji)
{
    _newNoteIcon = emoji;
    _refreshNewNoteIcon();
    _hideEmojiSelection();
}

void NoteStreamEditor::_refreshNewNoteIcon()
{
    // There are three cases. The default icon appears only on the emoji button, an empty choice
    // shows the clear sign there, and any other icon appears both there and on the large button
    // left of the field.
    const bool showIcon = !_newNoteIcon.isEmpty() && _newNoteIcon != kDefaultNewNoteIcon;
    _newNoteIconButton->setEmoji(showIcon ? _newNoteIcon : QString());
    _newNoteIconButton->setVisible(showIcon);
    _newNoteGap->setVisible(!showIcon);
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    if (_newNoteIcon.isEmpty()) {
        // No icon chosen: the clear sign, as on the picker's clear tile.
        _newNoteEmojiButton->setIcon(QIcon());
        _newNoteEmojiButton->setText(QString(QChar(0x00D7)));
    } else {
        _newNoteEmojiButton->setText(QString());
        _newNoteEmojiButton->setIcon(QIcon(EmojiImages::pixmap(_newNoteIcon, kNewNoteEmojiSize, dpr)));
    }
}

void NoteStreamEditor::_fitNewNoteField()
{
    // The field grows with its text; past 40 % of the editor it scrolls instead.
    const int content = int(std::ceil(_newNoteField->document()->size().height()));
    // In an editor 600 high the cap is 240: content of 100 gives a field of 100 without a scroll
    // bar, content of 300 gives 240 with one. In an editor 50 high, two fifths would be 20, so the
    // minimum of 24 applies.
    const int cap = qMax(kFieldMinHeight, height() * 2 / 5);
    const int wanted = qMax(kFieldMinHeight, content);
    _newNoteField->setVerticalScrollBarPolicy(wanted > cap ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    _newNoteField->setFixedHeight(qMin(wanted, cap));
}

void NoteStreamEditor::_refreshFieldLabel()
{
    // Inside the empty field the label is the placeholder; once the field has the focus or
    // text, it sits on the field's top border.
    const bool onBorder = _newNoteField->hasFocus() || !_newNoteField->document()->isEmpty();
    _fieldLabel->setVisible(onBorder);
    if (!onBorder)
        return;
    // The label must have its final size before its height is used below.
    _fieldLabel->adjustSize();
    const QRect frame = _fieldFrame->geometry();
    // Label and frame share the same parent, so the frame's geometry can be used directly. Moving
    // up by half the label's height centres it on the border: a label 16 high over a frame at 8 is
    // placed at 0.
    _fieldLabel->move(frame.left() + 10, frame.top() - _fieldLabel->height() / 2);
    _fieldLabel->raise();
}

void NoteStreamEditor::_clearFocus()
{
    // QWidget::focusWidget looks among this editor's own children, so the focus of widgets
    // elsewhere is left alone.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
}

void NoteStreamEditor::mousePressEvent(QMouseEvent *event)
{
    _list->closeField();
    _clearFocus();
    QWidget::mousePressEvent(event);
}

void NoteStreamEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (_jumpedToEnd)
        return;
    // Later shows return above and so keep the scroll position the user left.
    _jumpedToEnd = true;
    // After the first frame: the newest notes and the field in view.
    QTimer::singleShot(0, this, &NoteStreamEditor::_showFirstPlace);
}

void NoteStreamEditor::revealText(const QString &text)
{
    // Kept until it can be used. If the notes are not read or the editor is not visible yet, the
    // end of the read or the first show picks it up.
    _textToReveal = text;
    if (_loaded && isVisible())
        _showFirstPlace();
}

void NoteStreamEditor::_showFirstPlace()
{
    // Until the notes are read there is nothing to show: the read calls again when it is done.
    if (!_loaded)
        return;
    // Taken out of the member, so a request is used once, whether or not a note matches.
    const QString text = std::exchange(_textToReveal, QString());
    for (int row = 0; !text.isEmpty() && row < _model->rowCount(); ++row) {
        if (!_model->note(row).text().contains(text, Qt::CaseInsensitive))
            continue;
        // The row needs its place in the layout before it can be centred, and a running scroll
        // animation would pull the list away again. The field is opened after that, so that the
        // match can be selected in it.
        _list->layoutNow();
        _scrollAnimation->stop();
        _list->scrollTo(_model->index(row), QAbstractItemView::PositionAtCenter);
        _list->editRow(row);
        if (NoteTextField *field = _list->cardDelegate()->openField())
            TextFieldCursor::selectText(field, text, 1);
        // A call that comes later, such as the delayed one from showEvent, would otherwise scroll
        // to the end and away from this note.
        _showsRevealedNote = true;
        return;
    }
    // A note revealed stays in view when the first frame comes after it.
    if (!_showsRevealedNote)
        _scrollToBottom(false);
}

void NoteStreamEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), customColors().containerColor1);
}

void NoteStreamEditor::_applyTheme()
{
    const CustomColors colours = customColors();
    // The colour serves both the frame's border and the label on it, so the two change together
    // with the focus.
    const QColor border = _fieldFrame->property("focused").toBool() ? palette().color(QPalette::Highlight)
                                                                     : colours.iconColor;
    _newNoteArea->setStyleSheet(QStringLiteral("QFrame#newNoteArea { background: %1; border-radius: 12px; }"
                                               "QFrame#newNoteFieldFrame { border: 1px solid %2; border-radius: 8px; }"
                                               "QLabel#newNoteLabel { background: %1; color: %2; font-size: 12px;"
                                               " padding: 0 4px; }")
                                    .arg(StyleSheets::css(colours.containerColor2), StyleSheets::css(border)));
    QColor warning(0xB0, 0x3A, 0x2E);
    _banner->setStyleSheet(QStringLiteral("QFrame#unreadableBanner { background: %1; }"
                                          "QLabel#unreadableMessage { color: white; }")
                               .arg(warning.name()));
    // Cards are painted by the delegate, so the style sheets set above do not repaint them.
    _list->viewport()->update();
    update();
}
