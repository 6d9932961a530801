#include "MEditor.h"
#include "ui/editors/SaveFailure.h"
#include "ui/editors/EditorTitleButton.h"
#include "ui/widgets/Notify.h"

#include "ui/editors/MarkdownView.h"
#include "ui/editors/markup/MEditableText.h"
#include "ui/editors/markup/MTextEditingController.h"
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
#include <QApplication>
#include <QFileInfo>

#include <utility>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kIconSize = EditorTitleButton::kIconSize;
constexpr int kButtonSpacing = 4;

// The whole file as UTF-8 text; throws with the reason when it is missing or not UTF-8.
QString readUtf8(const QString &path)
{
    std::optional<QString> text = strictUtf8Text(readWholeFile(path));
    if (!text)
        throw NimbrelError(QStringLiteral("%1 is not UTF-8 text").arg(QDir::toNativeSeparators(path)));
    return *std::move(text);
}

// Saves through the file manager. Owns its arguments, so the file manager's task never refers to
// strings of a caller that has gone (the editor may be deleted while the task runs).
QCoro::Task<> saveThroughFileManager(QString path, QString text)
{
    QCoro::Task<> saving = FileManager::instance().saveFile(path, text);
    co_await saving;
}

// The save of an editor that is going: nobody is left to tell but the console.
QCoro::Task<> saveOnClose(QString path, QString text)
{
    try {
        QCoro::Task<> saving = saveThroughFileManager(path, text);
        co_await saving;
    } catch (const std::exception &error) {
        reportSaveFailure(error);
    }
}

bool isToggleKey(const QKeyEvent *key)
{
    // Only Control and E matter: Shift (or anything else held with them) still toggles.
    return key->key() == Qt::Key_E && key->modifiers().testFlag(Qt::ControlModifier);
}

} // namespace

MEditor::MEditor(const QString &filePath, QWidget *parent) : QWidget(parent), _file(filePath)
{
    setObjectName(QStringLiteral("mEditor"));
    // A save of this file may still be on its way to the disk.
    waitForDiskThread();
    try {
        const QString text = readUtf8(_file);
        _readable = true;
        _buildEditorView(text);
    } catch (const std::exception &error) {
        _buildErrorView(QStringLiteral("Error loading file: ") + errorText(error));
    }
    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
}

MEditor::~MEditor()
{
    if (!_readable)
        return;
    // The field's own focus-out during teardown must not start a second save.
    disconnect(_field, nullptr, this, nullptr);
    // Never lose typing: the editor is deleted when another file is chosen, the workspace
    // changes or the window closes, possibly before the field lost the focus. The write goes
    // after any save still under way and is waited for, so the text is on disk when this returns.
    // A file deleted while open stays deleted.
    if (hasUnsavedChanges() && QFileInfo::exists(_file)) {
        runDetached(saveOnClose(_file, text()), QStringLiteral("the preview editor's closing save"));
        waitForDiskThread();
    }
}

void MEditor::_buildErrorView(const QString &message)
{
    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("editorTitleBar"));
    titleBar->setFixedHeight(kTitleBarHeight);
    auto *title = new QLabel(QStringLiteral("File Error"), titleBar);
    title->setObjectName(QStringLiteral("errorTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(16, 0, 16, 0);
    titleRow->addWidget(title);

    auto *body = new QLabel(message, this);
    body->setObjectName(QStringLiteral("errorMessage"));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setContentsMargins(24, 24, 24, 24);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar);
    column->addWidget(body, 1);
}

void MEditor::_buildEditorView(const QString &text)
{
    _lastSavedText = text;
    _controller = new MTextEditingController(this);
    _controller->setText(text);

    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("editorTitleBar"));
    titleBar->setFixedHeight(kTitleBarHeight);
    _title = new QLabel(QFileInfo(_file).fileName(), titleBar);
    EditorTitleButton::styleTitle(_title);
    _title->setAlignment(Qt::AlignCenter);
    _modeButton = EditorTitleButton::make(titleBar, QStringLiteral("modeButton"), QStringLiteral("Switch to Preview(Ctrl+E)"));
    _saveButton = EditorTitleButton::make(titleBar, QStringLiteral("saveButton"), QStringLiteral("Save File"));

    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(8, 0, 8, 0);
    titleRow->setSpacing(kButtonSpacing);
    // The title centres itself on the whole bar (styleTitle): no blank on its left is needed.
    titleRow->addWidget(_title, 1);
    titleRow->addWidget(_modeButton);
    titleRow->addWidget(_saveButton);

    // The area around the field holds the focus from the start, so Ctrl+E works at once.
    _area = new QWidget(this);
    _area->setObjectName(QStringLiteral("shortcutArea"));
    _area->setFocusPolicy(Qt::StrongFocus);
    _field = new MEditableText(_controller, _area);
    _field->setObjectName(QStringLiteral("markupField"));
    _field->setStyleSheet(QStringLiteral("MEditableText#markupField { background: transparent; border: none; }"));
    _field->document()->setDocumentMargin(12);
    _preview = new MarkdownView(_area);
    _preview->setObjectName(QStringLiteral("markdownPreview"));
    _preview->hide();
    auto *areaLayout = new QVBoxLayout(_area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(_field);
    areaLayout->addWidget(_preview);
    _area->installEventFilter(this);
    _field->installEventFilter(this);
    _preview->installEventFilter(this);
    // The text replaced while the rendering shows (the file read again): render the new one.
    connect(_controller->document(), &QTextDocument::contentsChanged, _preview, [this] {
        if (_previewMode)
            _preview->showMarkdown(this->text(), QFileInfo(_file).absolutePath());
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar);
    column->addWidget(_area, 1);

    auto *save = new QAction(this);
    save->setShortcut(QKeySequence::Save);
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(save);
    const auto startSave = [this] { runDetached(saveFile(), QStringLiteral("the preview editor's save")); };
    connect(save, &QAction::triggered, this, startSave);
    connect(_saveButton, &QToolButton::clicked, this, [this, startSave] {
        // The press already saved the typing as the field lost its focus: once is enough.
        if (!std::exchange(_pressSaved, false))
            startSave();
    });
    connect(_modeButton, &QToolButton::clicked, this, &MEditor::togglePreviewMode);
    // A press outside the field takes its focus away; a press on a title button hands it to the
    // area around the field instead of to nowhere, so that Ctrl+E keeps working.
    for (QToolButton *button : {_modeButton, _saveButton})
        connect(button, &QToolButton::pressed, this, [this, button] {
            // The press itself took the focus from the field first, which saved any typing.
            _pressSaved = std::exchange(_leftWithSave, false) && button == _saveButton;
            _area->setFocus(Qt::OtherFocusReason);
        });
    connect(_field, &MEditableText::editingFocusLost, this, &MEditor::_onFocusLost);

    _area->setFocus(Qt::OtherFocusReason);
}

QString MEditor::text() const
{
    return _controller ? _controller->text() : QString();
}

bool MEditor::hasUnsavedChanges() const
{
    return _readable && text() != _lastSavedText;
}

void MEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A focus set while the editor was still hidden is lost when it is put into a shown panel.
    if (_area && !_focusTakenOnce) {
        _focusTakenOnce = true;
        QWidget *focus = QApplication::focusWidget();
        if (!focus || !isAncestorOf(focus))
            _area->setFocus(Qt::OtherFocusReason);
    }
}

bool MEditor::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == _area || watched == _field || watched == _preview)
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isToggleKey(key)) {
            // Claim the key before any window shortcut can, then act on the press itself.
            key->accept();
            // Held down, the key flips the mode once.
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                togglePreviewMode();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MEditor::togglePreviewMode()
{
    if (!_readable)
        return;
    _previewMode = !_previewMode;
    _controller->setPreviewMode(_previewMode);
    // The focus stays where it was within the editor, so Ctrl+E flips back at once; the field
    // gets it back, with its cursor, when it had it.
    const bool focusInEditor = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
    _switchingMode = true;
    if (_previewMode) {
        _fieldHadFocus = _field->hasFocus();
        _preview->showMarkdown(text(), QFileInfo(_file).absolutePath());
        _preview->show();
        if (focusInEditor)
            _preview->setFocus(Qt::OtherFocusReason);
        _field->hide();
    } else {
        _field->show();
        if (focusInEditor)
            (_fieldHadFocus ? static_cast<QWidget *>(_field) : _area)->setFocus(Qt::OtherFocusReason);
        _preview->hide();
    }
    _switchingMode = false;
    _applyTheme();
    emit previewModeChanged(_previewMode);
}

void MEditor::_onFocusLost()
{
    if (_switchingMode || !hasUnsavedChanges())
        return;
    runDetached(saveFile(), QStringLiteral("the preview editor's save on leaving the field"));
    // Noted for the press that may have caused it, and forgotten once that press is handled.
    _leftWithSave = true;
    QTimer::singleShot(0, this, [this] { _leftWithSave = false; });
}

QCoro::Task<> MEditor::saveFile()
{
    if (!_readable)
        co_return;
    const QString text = this->text();
    QCoro::Task<> saving = saveThroughFileManager(_file, text);
    QString failure;
    try {
        co_await guarded(this, saving);
    } catch (const std::exception &error) {
        failure = reportSaveFailure(error);
    }
    if (failure.isEmpty()) {
        _lastSavedText = text;
        notifyUser(this, QStringLiteral("File saved!"), false, kSavedNoticeMs);
    } else {
        notifyUser(this, failure, true, SnackBarHost::kDefaultDurationMs);
    }
    emit saveFinished(failure.isEmpty());
}

void MEditor::paintEvent(QPaintEvent *)
{
    // containerColor is the title bar's and the whole editor's background.
    QPainter painter(this);
    painter.fillRect(rect(), customColors().containerColor);
}

void MEditor::_applyTheme()
{
    if (_modeButton) {
        const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
        const QColor color = customColors().iconColor;
        const QString modeIcon = _previewMode ? QStringLiteral(":/assets/icons/editor_mode_edit.svg")
                                              : QStringLiteral(":/assets/icons/editor_mode_preview.svg");
        _modeButton->setIcon(QIcon(CustomIcons::renderTinted(modeIcon, kIconSize, color, dpr)));
        _modeButton->setToolTip(_previewMode ? QStringLiteral("Switch to Edit(Ctrl+E)")
                                             : QStringLiteral("Switch to Preview(Ctrl+E)"));
        _saveButton->setIcon(QIcon(
            CustomIcons::renderTinted(QStringLiteral(":/assets/icons/editor_save.svg"), kIconSize, color, dpr)));
    }
    update();
}
