#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTextEdit;
class QToolButton;

// The two-mode editor of ".test" files: Markdown source in a plain monospace field under a row
// of format buttons, or its rendering, flipped by the mode button. Saving is explicit (the save
// button or Ctrl+S) and writes the file directly, never through the file manager, so nothing is
// uploaded. Typing sets an "Unsaved Changes" mark that a successful save clears.
//
// Unsaved typing is never lost: maybeClose() asks whether to save it before the editor is
// replaced, and an editor deleted with changes it was not told to discard writes them first.
// A file that cannot be read as UTF-8 text shows a message instead of the field and is never
// written.
//
// Children by object name: "editorTitle", "modeButton", "saveButton", "formatToolbar" (its
// buttons are "formatButton", told apart by their text), "markdownField", "markdownPreview",
// "unreadableMessage", "statusFile", "unsavedMark".
class MarkdownEditor : public QWidget {
    Q_OBJECT
public:
    // What to do with unsaved changes before the editor goes.
    enum class CloseChoice { save, discard, cancel };
    // Asks the user what to do with the unsaved changes of the named file.
    using UnsavedQuestion = std::function<QCoro::Task<CloseChoice>(QWidget *editor, const QString &fileName)>;

    explicit MarkdownEditor(const QString &filePath, QWidget *parent = nullptr);
    ~MarkdownEditor() override;

    QString file() const { return _file; }
    bool isReadable() const { return _readable; }
    bool isEditing() const { return _editing; }
    bool hasUnsavedChanges() const { return _unsaved; }
    // Whether maybeClose() would ask: unsaved changes the user has not chosen to discard, to a
    // file that still exists.
    bool needsAskingBeforeClose() const;
    // The field's text as it would be written.
    QString text() const;

    // Flips between the source field and the rendering; the text, cursor and mark stay.
    void toggleMode();
    // Inserts markup at the cursor, or around the selection, as the format buttons do.
    void insertMarkdown(const QString &prefix, const QString &suffix);
    // Writes the text to the file and reports the outcome in a snack bar; true when written.
    // Never throws.
    QCoro::Task<bool> saveMarkdownFile();

    // Call before replacing the editor. With unsaved changes it asks "Save", "Discard" or
    // "Cancel" (a modal question over the window, no nested event loop) and yields whether the
    // editor may go: after a successful save or a discard, yes; after cancel or a failed save, no.
    QCoro::Task<bool> maybeClose();
    // Replaces the question, for callers (tests among them) that answer it themselves.
    void setUnsavedQuestion(UnsavedQuestion question) { _question = std::move(question); }
    // The question asked by default: a dialog over the window holding the editor.
    static QCoro::Task<CloseChoice> askWithDialog(QWidget *editor, const QString &fileName);

    struct FormatButton {
        QString label;
        QString toolTip;
        QString prefix;
        QString suffix;
    };
    // The format buttons from left to right.
    static const QList<FormatButton> &formatButtons();

signals:
    // Fires when the unsaved mark is set or cleared.
    void unsavedChanged(bool unsaved);
    // Fires when a save has ended, telling whether the file was written.
    void saveFinished(bool written);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _loadMarkdownFile();
    QWidget *_buildFormatToolbar();
    void _setUnsaved(bool unsaved);
    void _showMode();
    void _applyTheme();

    QString _file;
    bool _readable = false;
    bool _editing = true;
    bool _unsaved = false;
    bool _discarded = false;
    // The field has held the focus since the text was loaded, so its cursor is the user's.
    bool _cursorPlaced = false;
    // The file kept Windows line ends; the field works with "\n" alone.
    bool _crlf = false;
    UnsavedQuestion _question;

    QLabel *_title;
    QToolButton *_modeButton;
    QToolButton *_saveButton;
    QWidget *_toolbar;
    QStackedWidget *_body;
    QPlainTextEdit *_field;
    QTextEdit *_preview;
    QLabel *_message;
    QLabel *_statusFile;
    QLabel *_unsavedMark;
};
