#pragma once

#include "ui/editors/EmojiPicker.h"
#include "core/notes/Note.h"
#include "core/notes/NoteDrafts.h"

#include <QCoroTask>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <optional>

class EmojiButton;
class NoteListModel;
class NoteListView;
class NoteTextField;
class QFrame;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class QToolButton;

// Edits a note stream (".yaml"): the notes as a scrolling list of cards, each with an optional
// emoji icon, and an "Add new Note" field at the bottom (Enter adds the note, Shift+Enter breaks
// the line). Every change is written 500 ms after the last one through the file manager; a
// change still waiting when the editor goes away is written then, so nothing typed is lost.
//
// The file is read and parsed off the UI thread; until it has been, the list is empty and Enter
// leaves the new note in its field.
//
// A file that exists but cannot be read as a note stream opens empty with a banner saying so,
// and nothing is written to it until the user chooses "Replace it with new notes".
//
// A deleted note can be brought back, at its place and with its icon: by the "Undo" of the snack
// bar that reports the deletion, or by Ctrl+Z in the editor (a field with typing to undo since
// the deletion undoes that first). A text left in the "Add new Note" field is kept as the
// stream's draft when the editor or the application closes, and is back in the field the next
// time the stream opens.
//
// Children by object name: "editorTitle", "noteList", "noteTextField" (the note being edited),
// "unreadableBanner", "unreadableMessage", "replaceButton", "newNoteArea", "newNoteIcon",
// "newNoteField", "newNoteLabel", "newNoteEmojiButton".
class NoteStreamEditor : public QWidget {
    Q_OBJECT
public:
    explicit NoteStreamEditor(const QString &filePath, QWidget *parent = nullptr);
    ~NoteStreamEditor() override;

    QString file() const { return _file; }
    // True once the file has been read (or found unreadable).
    bool isLoaded() const { return _loaded; }
    NoteList notes() const;
    // False when the file exists but could not be read as a note stream.
    bool isReadable() const { return _readProblem.isEmpty(); }
    QString readProblem() const { return _readProblem; }
    // False while an unreadable file is protected from being written over.
    bool savesAllowed() const { return _savesAllowed; }
    // True while a change waits for its save.
    bool hasPendingSave() const;
    // The icon the next new note gets; "😊" (the default) means none.
    QString newNoteIcon() const { return _newNoteIcon; }
    // The emoji picker that is open, or null.
    EmojiSelectionOverlay *emojiPicker() const { return _picker; }
    NoteListView *noteList() const { return _list; }
    NoteTextField *newNoteField() const { return _newNoteField; }

    // The user's explicit choice to write new notes over a file that could not be read.
    void replaceUnreadableFile();
    // Writes a waiting change now.
    void flushPendingSave();
    // Forgets a waiting change, so it is never written (its file is about to go).
    void dropPendingSave();
    // Keeps the new-note field's text as the stream's draft (forgets it when empty).
    void storeDraft();
    // Brings the most recently deleted note back; false when there is none.
    bool restoreLastDeletedNote();
    // Opens the first note whose text holds text (case ignored) scrolled into view, with the
    // text selected; before the file has been read, once it is. No note holds it: the list
    // shows its end, as it opens.
    void revealText(const QString &text);

    static constexpr int kSaveDelayMs = 500;
    static constexpr int kScrollAnimationMs = 300;
    static constexpr int kTitleBarHeight = 48;
    static inline const QString kDefaultNewNoteIcon = QString::fromUcs4(U"\U0001F60A");
    static inline const QString kNoteDeletedMessage = QStringLiteral("Note deleted");
    static inline const QString kUndoLabel = QStringLiteral("Undo");

signals:
    // Fires once the file has been read and its notes are in the list.
    void loaded();
    // Fires when a save has been handed to the file manager.
    void saveStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _readFile();
    bool _handleKeyPress(QKeyEvent *event);
    void _addNewItem();
    void _scrollToBottom(bool animate);
    // Where the list opens: the note revealText asked for, else the end.
    void _showFirstPlace();
    void _deleteNote(int index);
    void _restoreDeleted(quint64 id);
    // Ctrl+Z typed inside the editor: true when it brought a note back.
    bool _undoByKey();
    void _updateItem(int index, const QString &icon, const QString &text);
    void _scheduleSave();
    void _saveFile();

    void _toggleEmojiSelection(int row, const QRect &anchorInList);
    void _toggleNewNoteEmojiSelection();
    void _showPicker(QWidget *anchor, const QString &current);
    void _hideEmojiSelection();
    void _selectEmoji(const QString &emoji);
    void _selectNewNoteEmoji(const QString &emoji);

    void _refreshNewNoteIcon();
    void _fitNewNoteField();
    void _refreshFieldLabel();
    void _applyTheme();
    void _clearFocus();

    QString _file;
    QString _readProblem;
    bool _savesAllowed = true;
    // The file began with a UTF-8 byte-order mark: every save writes it first again.
    bool _byteOrderMark = false;
    bool _jumpedToEnd = false;
    bool _loaded = false;
    // What revealText asked for, shown once the notes are read and the list is laid out.
    QString _textToReveal;
    bool _showsRevealedNote = false;
    QString _newNoteIcon = kDefaultNewNoteIcon;

    struct DeletedNote {
        quint64 id;
        int row;
        Note note;
    };
    // The notes deleted while the editor is open, latest last.
    QList<DeletedNote> _deleted;
    quint64 _nextDeletionId = 0;
    // What was typed since the latest deletion or restore: Ctrl+Z in a field undoes that first.
    QString _newNoteTextAtDeletion;
    bool _noteEditedSinceDeletion = false;
    std::optional<NoteDrafts> _drafts;
    // The draft as stored, so an unchanged one is not written again.
    QString _storedDraft;

    NoteListModel *_model;
    NoteListView *_list;
    QLabel *_title;
    QFrame *_banner;
    QLabel *_bannerText;
    QPushButton *_replaceButton;
    QFrame *_newNoteArea;
    EmojiButton *_newNoteIconButton;
    QWidget *_newNoteGap;
    QFrame *_fieldFrame;
    NoteTextField *_newNoteField;
    // "Add new Note" on the field's border while the field has the focus or text.
    QLabel *_fieldLabel;
    QToolButton *_newNoteEmojiButton;
    QTimer *_saveTimer;
    QPropertyAnimation *_scrollAnimation;

    // The open picker, and whom it serves: a note (by index) or the new note.
    QPointer<EmojiSelectionOverlay> _picker;
    QPersistentModelIndex _pickerNote;
    bool _pickerForNewNote = false;
    // Stands where a painted card button is, so the picker can be placed next to it.
    QWidget *_pickerAnchor;
};
