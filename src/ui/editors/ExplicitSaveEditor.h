#pragma once

#include "ui/widgets/UnsavedChangesDialog.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class QWidget;

// An editor whose typing is written only when the user saves it. Unsaved typing is never lost
// unasked: before such an editor is replaced, maybeClose() asks "Save", "Discard" or "Cancel"
// (a modal question over the window, no nested event loop), and an editor deleted without the
// question writes its typing first. A file deleted while open is not brought back by either.
class ExplicitSaveEditor {
public:
    // What to do with unsaved changes before the editor goes.
    using CloseChoice = UnsavedChangesDialog::Choice;
    // Asks the user what to do with the unsaved changes of the named file.
    using UnsavedQuestion = std::function<QCoro::Task<CloseChoice>(QWidget *editor, const QString &fileName)>;

    virtual ~ExplicitSaveEditor() = default;

    virtual bool hasUnsavedChanges() const = 0;
    // Whether maybeClose() would ask: unsaved changes the user has not chosen to discard, to a
    // file that still exists.
    bool needsAskingBeforeClose() const;
    // Yields whether the editor may go: after a successful save or a discard, yes; after
    // "Cancel" or a failed save, no. Without changes to ask about, yes at once.
    QCoro::Task<bool> maybeClose();
    // Saves as the save button does, without a question; true when the file was written.
    QCoro::Task<bool> saveNow() { return saveChanges(); }
    // Replaces the question, for callers (tests among them) that answer it themselves.
    void setUnsavedQuestion(UnsavedQuestion question) { _question = std::move(question); }
    // The question asked by default: a dialog over the window holding the editor.
    static QCoro::Task<CloseChoice> askWithDialog(QWidget *editor, const QString &fileName);

protected:
    virtual QWidget *editorWidget() = 0;
    virtual QString editedFile() const = 0;
    // Saves as the save button does; true when the file was written.
    virtual QCoro::Task<bool> saveChanges() = 0;
    // Writes content to path off the UI thread, in order with the other changes to files;
    // throws on failure. Runs to its end when the editor goes meanwhile.
    static QCoro::Task<> writeInBackground(QString path, QByteArray content);
    // Typing after a discard is a new change to ask about.
    void forgetDiscard() { _discarded = false; }
    // For the destructor of an editor going unasked: writes content when there is typing the
    // user has not discarded, after any save still under way; a failure is printed.
    void writeUnaskedChanges(const QByteArray &content) const;

private:
    UnsavedQuestion _question;
    bool _discarded = false;
};
