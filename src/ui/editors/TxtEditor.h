#pragma once

#include "ui/editors/ExactTextField.h"
#include "ui/editors/ExplicitSaveEditor.h"

#include <QCoroTask>
#include <QPlainTextEdit>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;

// Edits a plain text file in one multi-line field under a title bar ("Editing: " and the file's
// name) with a save button; Ctrl+S saves too. The file is read when the editor opens and again
// only through revertToFile(), which the content panel calls when the user chooses the open file
// again: every other redraw, a theme change for one, keeps unsaved typing. Saving writes the
// field straight to the file (never through the file manager, so nothing is uploaded), every
// character and line ending as it was (see FieldText). Unsaved
// typing is asked about before the editor goes or the file is read again (see
// ExplicitSaveEditor).
// A file that cannot be read as UTF-8 text shows a message in place of the field and is never
// saved over.
//
// Children by object name: "editorTitle", "saveButton", "textField", "unreadableMessage".
class TxtEditor : public QWidget, public ExplicitSaveEditor {
    Q_OBJECT
public:
    explicit TxtEditor(const QString &file, QWidget *parent = nullptr);
    ~TxtEditor() override;

    QString file() const { return _file; }
    // The field's text as it would be written.
    QString text() const;
    // False while the message stands in place of the field.
    bool isReadable() const { return _readable; }

    // Reads the file again, replacing what was typed.
    void revertToFile();
    // Writes the field to the file and reports the outcome in a snack bar; true when written.
    // Never throws.
    QCoro::Task<bool> saveFile();
    bool hasUnsavedChanges() const override;

    static constexpr int kTitleBarHeight = 48;
    static constexpr int kSavedNoticeMs = 4000;

signals:
    // Fires when a save has ended, telling whether the file was written.
    void saveFinished(bool written);

protected:
    QWidget *editorWidget() override { return this; }
    QString editedFile() const override { return _file; }
    QCoro::Task<bool> saveChanges() override { return saveFile(); }
    void paintEvent(QPaintEvent *event) override;

private:
    void _load();
    void _applyTheme();

    QString _file;
    bool _readable = false;
    // The text as last read, or as written by the last save when it started.
    QString _savedText;

    QLabel *_title;
    QToolButton *_saveButton;
    QStackedWidget *_body;
    ExactTextField<QPlainTextEdit> *_field;
    QLabel *_message;
};
