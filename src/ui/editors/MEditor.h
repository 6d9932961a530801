#pragma once

#include <QCoroTask>
#include <QWidget>

class MEditableText;
class MarkdownView;
class MTextEditingController;
class QLabel;
class QToolButton;

// The preview editor of Markdown (".md") files, called mEditor elsewhere in the program's
// vocabulary: a field that draws Markdown-like markup in place while editing, and a read-only
// preview mode that shows the rendering, the program's one Markdown look (MarkdownView). Ctrl+E
// (with or without Shift) flips the mode whenever the focus is in the editor, which holds it
// from the moment it opens. The text is saved through the file
// manager (so a synced workspace uploads it) by the save button, by Ctrl+S, when the field loses
// the focus with changes, and when the editor is deleted with changes still unsaved.
// A file that cannot be read as UTF-8 text shows "File Error" and its reason, and is never
// written.
//
// Children by object name: "editorTitle", "modeButton", "saveButton", "shortcutArea",
// "markupField", "markdownPreview"; in the error view "errorTitle" and "errorMessage".
class MEditor : public QWidget {
    Q_OBJECT
public:
    explicit MEditor(const QString &filePath, QWidget *parent = nullptr);
    ~MEditor() override;

    QString file() const { return _file; }
    // False when the file could not be read and the error view stands instead.
    bool isReadable() const { return _readable; }
    bool isPreviewMode() const { return _previewMode; }
    // The text as it would be saved.
    QString text() const;
    // True while the text differs from what was last loaded or saved.
    bool hasUnsavedChanges() const;

    // Flips between editing and preview; the text and the cursor stay.
    void togglePreviewMode();
    // Saves the text through the file manager and reports the outcome in a snack bar. Never
    // throws.
    QCoro::Task<> saveFile();

    static constexpr int kTitleBarHeight = 48;
    static constexpr int kSavedNoticeMs = 4000;

signals:
    // Fires when a save has ended, telling whether the file was written.
    void saveFinished(bool written);
    // Fires after the mode has flipped.
    void previewModeChanged(bool previewMode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _buildErrorView(const QString &message);
    void _buildEditorView(const QString &text);
    void _onFocusLost();
    void _applyTheme();

    QString _file;
    bool _readable = false;
    bool _previewMode = false;
    bool _focusTakenOnce = false;
    // Leaving the field has just saved the typing; and the last press on the save button did so.
    bool _leftWithSave = false;
    bool _pressSaved = false;
    // The mode is flipping: the field handing the focus to the preview is no leaving.
    bool _switchingMode = false;
    bool _fieldHadFocus = false;
    QString _lastSavedText;

    MTextEditingController *_controller = nullptr;
    QWidget *_area = nullptr;
    MEditableText *_field = nullptr;
    MarkdownView *_preview = nullptr;
    QLabel *_title = nullptr;
    QToolButton *_modeButton = nullptr;
    QToolButton *_saveButton = nullptr;
};
