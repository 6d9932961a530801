#pragma once

#include "ui/editors/ExactTextField.h"
#include "ui/editors/ExplicitSaveEditor.h"

#include <QCoroTask>
#include <QPlainTextEdit>
#include <QWidget>

class MarkdownView;
class QLabel;
class QStackedWidget;
class QToolButton;

// The two-mode editor of ".test" files: Markdown source in a plain monospace field under a row
// of format buttons, or its rendering, flipped by the mode button. Saving is explicit (the save
// button or Ctrl+S) and writes the file directly, never through the file manager, so nothing is
// uploaded, every character and line ending as it was (see FieldText). Typing sets an "Unsaved
// Changes" mark that a successful save clears, unless more was typed while the file was written.
//
// Unsaved typing is asked about before the editor goes (see ExplicitSaveEditor).
// A file that cannot be read as UTF-8 text shows a message instead of the field and is never
// written.
//
// The rendering is the program's one Markdown look (MarkdownView).
//
// Children by object name: "editorTitle", "modeButton", "saveButton", "formatToolbar" (its
// buttons are "formatButton", told apart by their text), "markdownField", "markdownPreview",
// "unreadableMessage", "statusFile", "unsavedMark".
class MarkdownEditor : public QWidget, public ExplicitSaveEditor {
    Q_OBJECT
public:
    explicit MarkdownEditor(const QString &filePath, QWidget *parent = nullptr);
    ~MarkdownEditor() override;

    QString file() const { return _file; }
    bool isReadable() const { return _readable; }
    bool isEditing() const { return _editing; }
    bool hasUnsavedChanges() const override { return _readable && _unsaved; }
    // The field's text as it would be written.
    QString text() const;

    // Flips between the source field and the rendering; the text, cursor and mark stay.
    void toggleMode();
    // Inserts markup at the cursor, or around the selection, as the format buttons do.
    void insertMarkdown(const QString &prefix, const QString &suffix);
    // Writes the text to the file and reports the outcome in a snack bar; true when written.
    // Never throws.
    QCoro::Task<bool> saveMarkdownFile();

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
    QWidget *editorWidget() override { return this; }
    QString editedFile() const override { return _file; }
    QCoro::Task<bool> saveChanges() override { return saveMarkdownFile(); }
    void paintEvent(QPaintEvent *event) override;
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
    // The field has held the focus since the text was loaded, so its cursor is the user's.
    bool _cursorPlaced = false;

    QLabel *_title;
    QToolButton *_modeButton;
    QToolButton *_saveButton;
    QWidget *_toolbar;
    QStackedWidget *_body;
    ExactTextField<QPlainTextEdit> *_field;
    MarkdownView *_preview;
    QLabel *_message;
    QLabel *_statusFile;
    QLabel *_unsavedMark;
};
