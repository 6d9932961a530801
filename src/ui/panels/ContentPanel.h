#pragma once

#include "core/storage/FileType.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class FileManager;
class OpenFileWatch;
class FindBar;
class QAction;
class TxtEditor;

// The widest column: shows the chosen file in the view for its effective type (the type chosen
// with "Open As:", else the one its extension gives), or an empty panel, in a box with rounded
// corners. A view belongs to one file path and one type: showing the same path and type again
// keeps it (a text editor then reads its file again, as the user chose the file anew), any other
// file or type replaces it. Views read and save their files themselves.
//
// A view with unsaved changes that only an explicit save writes (the text editor and the
// two-mode Markdown editor) is asked before it is replaced or reads its file again: the file changes once the user has saved or discarded; after
// "Cancel" the view stays and the open file goes back to the one it shows.
//
// The open file is watched: when another program changes it, a view without unsaved typing
// reads it again (the caret kept where it was), and a view with typing asks first whether to
// reload and lose the typing or keep it. When another program deletes it, the user is told and
// the view stays, with its text, until it is closed or saved.
// Ctrl+F, anywhere in the window, opens a find bar under the views that edit text (Markdown,
// text and ".test" files); for other views the key does nothing.
//
// With no file open and no workspace open in the window (setWorkspaceOpen), the panel shows the
// welcome screen in place of the empty panel. Registered in the service locator while it exists.
//
// Children by object name: "contentBox" holding the view: "mEditor", "txtEditor", "imageViewEditor",
// "welcomeScreen", or "emptyPanel" with its text "emptyPanelText"; and "findBar" under the view,
// made on first use.
class ContentPanel : public QWidget {
    Q_OBJECT
public:
    explicit ContentPanel(FileManager &files, QWidget *parent = nullptr);
    ~ContentPanel() override;

    // The file shown; empty when none.
    QString currentFile() const { return _currentFile; }
    std::optional<FileType> forcedFileType() const { return _forcedFileType; }
    FileType effectiveFileType() const;

    // Whether the window has a workspace open (until told otherwise, it has).
    void setWorkspaceOpen(bool open);

    void loadContent(const QString &file);
    void loadContentAs(const QString &file, FileType type);
    void clearContent();

    // The view in the box.
    QWidget *currentView() const { return _view; }
    // Where a search found text in a file: the line (from 1) of its first match, and the text.
    struct TextMatch {
        QString text;
        int line = 0;
    };
    // Shows the open file's view at the match, the match selected: the text field of the text,
    // Markdown and ".test" editors scrolled to it, the note stream's note that holds the text
    // opened at it. When that view is still to be made, the view made next.
    void revealMatch(const TextMatch &match);

    // Puts the keyboard focus, and so the caret, in the open file's view; when that view is still
    // to be made (an editor is asked about unsaved changes first), in the view made next.
    void focusEditor();

    FindBar *findBar();
    // Whether the view shows text the find bar can search.
    bool canFind() const { return _textField() != nullptr; }
    // Opens the find bar when the view shows text; nothing otherwise.
    void showFindBar();

    // Whether the view holds changes it would ask about before going.
    bool viewHasUnsavedChanges() const;
    // Before the view may go: it writes what waits for a save and asks what to do with unsaved
    // changes only an explicit save writes. Yields whether it may go; false when the user keeps
    // editing, or while another such question is open.
    QCoro::Task<bool> askToCloseView();

    // Renaming, moving or deleting entity (a file, or a folder of files) changes the open file
    // when it lies in it. Before a rename or move the view settles as above (true at once when
    // the open file is elsewhere); afterwards it follows the file to its new place.
    QCoro::Task<bool> prepareToMove(const QString &entity);
    void followMove(const QString &entity, const QString &newPath);
    // Before a delete of entity: when the open file lies in it and its view holds typing not on
    // disk yet, asks title as the unsaved-changes question. None when there is nothing to ask
    // (the caller asks its own question); false after "Cancel"; true once the typing is written
    // into the file ("Save", so the trash keeps it) or left out of it ("Discard").
    QCoro::Task<std::optional<bool>> settleTypingBeforeDelete(QString entity, QString title);
    // After a delete of entity the view of a file in it stays, with its text, until another
    // file is chosen (the panel never empties itself); nothing writes the file back unasked.
    void forgetDeleted(const QString &entity);

    // The width the panel needs to show the open view's title whole (the view's title bar with
    // its "editorTitle" at full length), at least kMinimumWidth and at most kMaximumNeededWidth,
    // beyond which a long name is cut rather than the panels beside squeezed.
    int neededWidth() const;
    static constexpr int kMinimumWidth = 320;
    static constexpr int kMaximumNeededWidth = 560;

    static constexpr int kCornerRadius = 8;
    static constexpr int kRightMargin = 8;
    // The blank above the empty panel's text.
    static constexpr int kEmptyPanelTopSpace = 50;

signals:
    // Fires after every change of the open file, including a clear with nothing open.
    void contentChanged();
    // Fires when a view that takes typing is put in the box, with the field that gets the caret,
    // so the window can place it in its Tab order.
    void caretFieldShown(QWidget *field);
    // Fires when the welcome screen's "Add Workspace" is pressed.
    void addWorkspaceRequested();

private:
    // Puts the view for the open file in the box. chosenAgain: the user picked the file shown.
    void _loadEditor(bool chosenAgain);
    bool _showsFileIn(const QString &entity) const;
    // The type of view the open file needs; none when no file is open.
    std::optional<FileType> _typeToShow() const;
    // Puts the view for the open file in place of the one shown.
    void _replaceView();
    // Replaces the view once it has agreed to go; otherwise opens its file again.
    QCoro::Task<> _replaceViewWhenAllowed();
    QCoro::Task<> _revertWhenAllowed(QPointer<TxtEditor> editor);
    // Ends a question about the view: a file chosen meanwhile is shown next.
    void _finishAsking();
    // Writes the view's typing into its file; false when that failed.
    QCoro::Task<bool> _writeTyping();
    QWidget *_createView(FileType type);
    QWidget *_emptyPanel(const QString &text);
    // Nothing is open and the window has no workspace open either: the welcome screen is due.
    bool _welcomes() const;
    QWidget *_welcomeScreen();
    // Whether the view holds typing a reload would lose.
    bool _viewHasTyping() const;
    void _onChangedOnDisk(const QByteArray &content);
    void _onRemovedOnDisk();
    QCoro::Task<> _reloadFromDisk(QByteArray content);
    // A fresh view of the same file in place of the one shown, the caret where it was. When the
    // old view writes typing as it goes, content (what the other program wrote) is put back.
    void _reloadView(const QByteArray &content);
    // The text field of a view that edits text (the one shown, for editors with two), or null.
    QWidget *_textField() const;
    // The field that takes the caret when the view is focused: the text field, or the note
    // stream's new-note field.
    QWidget *_caretField() const;
    bool _showsOpenFile() const;
    void _revealInView(const TextMatch &match);

    FileManager &_files;
    QString _currentFile;
    std::optional<FileType> _forcedFileType;
    bool _workspaceOpen = true;

    QWidget *_box;
    QPointer<QWidget> _view;
    // What the view in the box was made for: the cleaned path (empty for none) and its type.
    QString _viewPath;
    std::optional<FileType> _viewType;
    bool _viewWelcomes = false;
    // The open file and chosen type when the view was made, restored when it refuses to go.
    QString _viewFile;
    std::optional<FileType> _viewForcedType;
    // A view is being asked whether it may go; requests meanwhile only change the open file.
    bool _askingView = false;
    bool _loadAfterAsking = false;
    OpenFileWatch *_fileWatch;
    // The shown file this program deleted: its removal on disk is no other program's doing.
    QString _deletedHere;
    // focusEditor came before the view it meant was made.
    bool _focusNextView = false;
    // revealMatch came before the view it meant was made.
    std::optional<TextMatch> _matchForNextView;
    FindBar *_findBar = nullptr;
    QAction *_findAction;
};

// Renames or moves entity through move, which yields its new path, with content's open file
// settled before and followed after (see ContentPanel::prepareToMove); a panel gone meanwhile
// keeps nothing. False when the user kept editing, so nothing moved. An error of move reaches
// the caller.
QCoro::Task<bool> moveKeepingOpenFile(QPointer<ContentPanel> content, QString entity,
                                      std::function<QCoro::Task<QString>()> move);
// Moves entry to newPath as a drag does (nothing when it is there already), the open file kept
// as above. False when the user kept editing, so nothing moved.
QCoro::Task<bool> moveEntryKeepingOpenFile(QPointer<ContentPanel> content, QString entry, QString newPath);
