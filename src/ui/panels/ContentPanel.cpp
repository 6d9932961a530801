#include "ContentPanel.h"

#include "ui/editors/ImageViewEditor.h"
#include "ui/editors/MarkdownEditor.h"
#include "ui/editors/NoteCardDelegate.h"
#include "ui/editors/NoteStreamEditor.h"
#include "ui/editors/VideoViewerModule.h"
#include "ui/editors/MEditor.h"
#include "ui/editors/TxtEditor.h"
#include "ui/panels/ViewPlace.h"
#include "ui/platform/RoundedWindow.h"
#include "ui/panels/FindBar.h"
#include "ui/panels/WelcomeScreen.h"
#include "core/storage/FileManager.h"
#include "core/storage/OpenFileWatch.h"
#include "ui/theme/CustomColors.h"
#include "core/util/AtomicFile.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/OwnWrites.h"
#include "core/util/PathRelations.h"
#include "core/util/ServiceLocator.h"
#include "core/util/WorkerThread.h"
#include "ui/widgets/BoolDialog.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/TextFieldCursor.h"
#include "ui/widgets/UnsavedChangesDialog.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
// The rounded box the views stand in; the views are clipped to its corners.
class ContentBox : public QWidget {
public:
    explicit ContentBox(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("contentBox"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(customColors().containerColor1);
        painter.drawPath(roundedPath());
    }

    void resizeEvent(QResizeEvent *event) override
    {
        // Children obey the parent's mask, so the views' own fills keep the rounded corners.
        setMask(RoundedWindow::roundedRegion(rect(), ContentPanel::kCornerRadius));
        QWidget::resizeEvent(event);
    }

private:
    QPainterPath roundedPath() const
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), ContentPanel::kCornerRadius, ContentPanel::kCornerRadius);
        return path;
    }
};

QString cleanedPath(const QString &file)
{
    return file.isEmpty() ? QString() : QDir::cleanPath(file);
}

// How long an open file must stay gone before its deletion is told.
constexpr int kRemovalSettleMs = 600;

// The views that show a file's text, which another program's change can make stale. Pictures
// and videos are not read again (a video may be far too large to compare).
bool showsText(std::optional<FileType> type)
{
    return type == FileType::markdown || type == FileType::text || type == FileType::yaml || type == FileType::test;
}
} // namespace

ContentPanel::ContentPanel(FileManager &files, QWidget *parent)
    : QWidget(parent), _files(files), _box(new ContentBox(this)), _fileWatch(new OpenFileWatch(this)),
      _findAction(new QAction(this))
{
    setObjectName(QStringLiteral("contentPanel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, kRightMargin, 0);
    layout->setSpacing(0);
    layout->addWidget(_box);
    connect(_fileWatch, &OpenFileWatch::changedOnDisk, this, &ContentPanel::_onChangedOnDisk);
    connect(_fileWatch, &OpenFileWatch::removedOnDisk, this, &ContentPanel::_onRemovedOnDisk);
    _findAction->setObjectName(QStringLiteral("findAction"));
    _findAction->setShortcut(QKeySequence::Find);
    _findAction->setShortcutContext(Qt::WindowShortcut);
    addAction(_findAction);
    connect(_findAction, &QAction::triggered, this, &ContentPanel::showFindBar);
    _loadEditor(false);
    serviceLocator().registerInstance<ContentPanel>(this);
}

void ContentPanel::setWorkspaceOpen(bool open)
{
    if (open == _workspaceOpen)
        return;
    _workspaceOpen = open;
    // With nothing open, whether a workspace is open decides between the empty panel and the
    // welcome screen.
    if (_currentFile.isEmpty())
        _loadEditor(false);
}

ContentPanel::~ContentPanel()
{
    serviceLocator().unregister<ContentPanel>(this);
}

FileType ContentPanel::effectiveFileType() const
{
    return _forcedFileType.value_or(FileTypeExtension::fromPath(_currentFile));
}

std::optional<FileType> ContentPanel::_typeToShow() const
{
    return _currentFile.isEmpty() ? std::nullopt : std::optional(effectiveFileType());
}

int ContentPanel::neededWidth() const
{
    int need = kMinimumWidth;
    const auto *title = _view ? _view->findChild<QLabel *>(QStringLiteral("editorTitle")) : nullptr;
    if (const QWidget *bar = title ? title->parentWidget() : nullptr; bar && bar->layout()) {
        // The title gives way in its bar (its width counts for nothing there): add its own.
        need = std::max(need, bar->layout()->sizeHint().width() + title->sizeHint().width());
    }
    return std::min(need, kMaximumNeededWidth) + kRightMargin;
}

void ContentPanel::loadContent(const QString &file)
{
    _currentFile = file;
    _forcedFileType.reset();
    _loadEditor(true);
    emit contentChanged();
}

void ContentPanel::loadContentAs(const QString &file, FileType type)
{
    _currentFile = file;
    _forcedFileType = type;
    _loadEditor(true);
    emit contentChanged();
}

void ContentPanel::clearContent()
{
    _currentFile.clear();
    _forcedFileType.reset();
    _loadEditor(false);
    emit contentChanged();
}

void ContentPanel::_loadEditor(bool chosenAgain)
{
    if (_askingView) {
        // Shown once the view has answered.
        _loadAfterAsking = true;
        return;
    }
    const QString path = cleanedPath(_currentFile);
    const std::optional<FileType> type = _typeToShow();
    if (_view && path == _viewPath && type == _viewType && _viewWelcomes == _welcomes()) {
        // The user chose the open file again: the text editor shows the file as it is on disk.
        // Nothing else (a theme change, a resize) ever reaches this, so typing is kept then.
        if (chosenAgain) {
            if (auto *editor = qobject_cast<TxtEditor *>(_view.data()))
                runDetached(_revertWhenAllowed(editor), QStringLiteral("ContentPanel: reading a file again"));
        }
        return;
    }
    if (viewHasUnsavedChanges()) {
        runDetached(_replaceViewWhenAllowed(), QStringLiteral("ContentPanel: closing an editor"));
        return;
    }
    _replaceView();
}

bool ContentPanel::viewHasUnsavedChanges() const
{
    const auto *editor = dynamic_cast<const ExplicitSaveEditor *>(_view.data());
    return editor && editor->needsAskingBeforeClose();
}

QCoro::Task<> ContentPanel::_revertWhenAllowed(QPointer<TxtEditor> editor)
{
    // Reading the file again replaces the typing: asked about first, like closing the editor.
    QCoro::Task<bool> asking = askToCloseView();
    const bool mayRevert = co_await guarded(this, asking);
    if (mayRevert && editor && editor == _view)
        editor->revertToFile();
}

QCoro::Task<bool> ContentPanel::askToCloseView()
{
    // One question at a time; the one already open decides.
    if (_askingView)
        co_return false;
    QPointer<QWidget> view = _view;
    _askingView = true;
    bool mayGo = true;
    // A view that goes away while it settles keeps nothing back.
    if (auto *notes = qobject_cast<NoteStreamEditor *>(view.data())) {
        notes->flushPendingSave();
    } else if (auto *preview = qobject_cast<MEditor *>(view.data())) {
        if (preview->hasUnsavedChanges()) {
            QCoro::Task<> saving = unlessGone(preview->saveFile());
            co_await guarded(this, saving);
        }
    } else if (auto *explicitSave = dynamic_cast<ExplicitSaveEditor *>(view.data())) {
        QCoro::Task<bool> closing = unlessGone(explicitSave->maybeClose(), true);
        mayGo = co_await guarded(this, closing);
    }
    _finishAsking();
    co_return mayGo;
}

void ContentPanel::_finishAsking()
{
    _askingView = false;
    // A file chosen meanwhile is shown after the caller has done with the answer.
    if (std::exchange(_loadAfterAsking, false))
        QTimer::singleShot(0, this, [this] { _loadEditor(false); });
}

QCoro::Task<std::optional<bool>> ContentPanel::settleTypingBeforeDelete(QString entity, QString title)
{
    if (!_showsFileIn(entity) || !_viewHasTyping())
        co_return std::nullopt;
    // One question at a time; the one already open decides.
    if (_askingView)
        co_return false;
    QPointer<QWidget> view = _view;
    _askingView = true;
    const QString message = QStringLiteral("\"%1\" has unsaved changes. Save them into it before it goes, so the "
                                           "trash keeps them, or discard them?")
                                .arg(QFileInfo(_viewPath).fileName());
    // A stray Enter deletes nothing: the question opens on "Cancel".
    const UnsavedChangesDialog::Choice focused = UnsavedChangesDialog::Choice::cancel;
    QCoro::Task<UnsavedChangesDialog::Choice> asking = UnsavedChangesDialog::ask(this, title, message, focused);
    const UnsavedChangesDialog::Choice choice = co_await guarded(this, asking);
    bool goOn = choice != UnsavedChangesDialog::Choice::cancel;
    if (view && view == _view) {
        if (choice == UnsavedChangesDialog::Choice::save) {
            QCoro::Task<bool> writing = _writeTyping();
            goOn = co_await guarded(this, writing);
        } else if (choice == UnsavedChangesDialog::Choice::discard) {
            if (auto *notes = qobject_cast<NoteStreamEditor *>(view.data()))
                notes->dropPendingSave();
        }
    }
    _finishAsking();
    co_return goOn;
}

QCoro::Task<bool> ContentPanel::_writeTyping()
{
    QPointer<QWidget> view = _view;
    if (auto *notes = qobject_cast<NoteStreamEditor *>(view.data())) {
        notes->flushPendingSave();
        co_return true;
    }
    // A view gone while it wrote counts as not written.
    if (auto *preview = qobject_cast<MEditor *>(view.data())) {
        QCoro::Task<> saving = unlessGone(preview->saveFile());
        co_await guarded(this, saving);
        co_return view && !preview->hasUnsavedChanges();
    }
    if (auto *explicitSave = dynamic_cast<ExplicitSaveEditor *>(view.data())) {
        QCoro::Task<bool> saving = unlessGone(explicitSave->saveNow(), false);
        const bool written = co_await guarded(this, saving);
        co_return written;
    }
    co_return true;
}

bool ContentPanel::_showsFileIn(const QString &entity) const
{
    return !_currentFile.isEmpty() && isSameOrInside(_currentFile, entity);
}

QCoro::Task<bool> ContentPanel::prepareToMove(const QString &entity)
{
    if (!_showsFileIn(entity))
        co_return true;
    QCoro::Task<bool> asking = askToCloseView();
    co_return co_await guarded(this, asking);
}

void ContentPanel::followMove(const QString &entity, const QString &newPath)
{
    if (!_showsFileIn(entity))
        return;
    const QString moved = movedPath(_currentFile, entity, newPath);
    if (_forcedFileType)
        loadContentAs(moved, *_forcedFileType);
    else
        loadContent(moved);
}

void ContentPanel::forgetDeleted(const QString &entity)
{
    if (_showsFileIn(entity) && !QFileInfo::exists(_viewPath))
        _deletedHere = _viewPath;
}

QCoro::Task<bool> moveKeepingOpenFile(QPointer<ContentPanel> content, QString entity,
                                      std::function<QCoro::Task<QString>()> move)
{
    if (content) {
        // A panel gone meanwhile holds no file to keep.
        QCoro::Task<bool> preparing = unlessGone(content->prepareToMove(entity), true);
        const bool settled = co_await preparing;
        if (!settled)
            co_return false;
    }
    QCoro::Task<QString> moving = move();
    const QString newPath = co_await moving;
    if (content)
        content->followMove(entity, newPath);
    co_return true;
}

QCoro::Task<bool> moveEntryKeepingOpenFile(QPointer<ContentPanel> content, QString entry, QString newPath)
{
    if (QFileInfo(entry).absoluteFilePath() == QFileInfo(newPath).absoluteFilePath())
        co_return true;
    // Named first: a lambda made inside an awaited call is destroyed twice by GCC 12.
    std::function<QCoro::Task<QString>()> move = [entry, newPath] {
        return FileManager::instance().moveFileEntity(entry, newPath);
    };
    QCoro::Task<bool> moving = moveKeepingOpenFile(content, entry, std::move(move));
    const bool moved = co_await moving;
    co_return moved;
}

QCoro::Task<> ContentPanel::_replaceViewWhenAllowed()
{
    QCoro::Task<bool> asking = askToCloseView();
    const bool mayGo = co_await guarded(this, asking);
    if (!mayGo) {
        _focusNextView = false;
        _matchForNextView.reset();
        _currentFile = _viewFile;
        _forcedFileType = _viewForcedType;
        emit contentChanged();
        co_return;
    }
    // Whatever was asked for last while the question was open.
    _replaceView();
    emit contentChanged();
}

bool ContentPanel::_showsOpenFile() const
{
    return _view && _viewPath == cleanedPath(_currentFile) && _viewType == _typeToShow();
}

void ContentPanel::revealMatch(const TextMatch &match)
{
    if (_showsOpenFile())
        _revealInView(match);
    else
        _matchForNextView = match;
}

void ContentPanel::_revealInView(const TextMatch &match)
{
    if (auto *notes = qobject_cast<NoteStreamEditor *>(_view.data())) {
        notes->revealText(match.text);
        return;
    }
    // Once the new view is laid out: scrolling before then would aim at a field of no height.
    QPointer<QWidget> view = _view;
    QTimer::singleShot(0, this, [this, view, match] {
        if (view && view == _view)
            if (QWidget *field = _textField())
                TextFieldCursor::selectText(field, match.text, match.line);
    });
}

void ContentPanel::focusEditor()
{
    if (_showsOpenFile()) {
        if (QWidget *field = _caretField())
            field->setFocus(Qt::OtherFocusReason);
        return;
    }
    _focusNextView = true;
}

QWidget *ContentPanel::_textField() const
{
    const std::optional<FileType> type = _viewType;
    if (!_view || !type || (*type != FileType::markdown && *type != FileType::text && *type != FileType::test))
        return nullptr;
    const QList<QAbstractScrollArea *> fields = _view->findChildren<QAbstractScrollArea *>();
    for (QAbstractScrollArea *field : fields) {
        if ((qobject_cast<QPlainTextEdit *>(field) || qobject_cast<QTextEdit *>(field)) && field->isVisibleTo(_view))
            return field;
    }
    return nullptr;
}

QWidget *ContentPanel::_caretField() const
{
    if (auto *notes = qobject_cast<NoteStreamEditor *>(_view.data()))
        return notes->newNoteField();
    return _textField();
}

FindBar *ContentPanel::findBar()
{
    // Most sessions never search within a file: the bar is made on first use, below the view.
    if (!_findBar) {
        _findBar = new FindBar([this] { return _textField(); }, _box);
        _box->layout()->addWidget(_findBar);
    }
    return _findBar;
}

void ContentPanel::showFindBar()
{
    if (canFind())
        findBar()->open();
}

void ContentPanel::_replaceView()
{
    if (_findBar)
        _findBar->close();
    const QString path = cleanedPath(_currentFile);
    const std::optional<FileType> type = _typeToShow();
    if (_view) {
        _view->hide();
        // Later, since the old view may be the one whose event led here.
        _view->deleteLater();
    }
    _viewPath = path;
    _deletedHere.clear();
    _viewType = type;
    _viewFile = _currentFile;
    _viewForcedType = _forcedFileType;
    _viewWelcomes = _welcomes();
    _view = type ? _createView(*type) : _viewWelcomes ? _welcomeScreen() : _emptyPanel(QString());
    // Above the find bar, which stays last.
    static_cast<QVBoxLayout *>(_box->layout())->insertWidget(0, _view, 1);
    _view->show();
    _fileWatch->setFile(showsText(type) ? path : QString());
    _findAction->setEnabled(canFind());
    if (QWidget *field = _caretField())
        emit caretFieldShown(field);
    if (std::exchange(_focusNextView, false))
        focusEditor();
    if (const std::optional<TextMatch> match = std::exchange(_matchForNextView, std::nullopt))
        _revealInView(*match);
}

bool ContentPanel::_viewHasTyping() const
{
    if (const auto *editor = dynamic_cast<const ExplicitSaveEditor *>(_view.data()))
        return editor->hasUnsavedChanges();
    if (const auto *preview = qobject_cast<const MEditor *>(_view.data()))
        return preview->hasUnsavedChanges();
    if (const auto *notes = qobject_cast<const NoteStreamEditor *>(_view.data()))
        return notes->hasPendingSave();
    return false;
}

void ContentPanel::_onChangedOnDisk(const QByteArray &content)
{
    runDetached(_reloadFromDisk(content), QStringLiteral("ContentPanel: reading a changed file again"));
}

QCoro::Task<> ContentPanel::_reloadFromDisk(QByteArray content)
{
    // A question about the view is open already; its answer decides what happens to the view.
    if (_askingView || !_view)
        co_return;
    QPointer<QWidget> view = _view;
    if (_viewHasTyping()) {
        _askingView = true;
        auto *dialog = new BoolDialog(this, QStringLiteral("File changed on disk"),
                                      QStringLiteral("Another program changed \"%1\" while you were typing in it.")
                                          .arg(QFileInfo(_viewPath).fileName()),
                                      QStringLiteral("Reload and lose my typing"));
        if (auto *keep = dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")))
            keep->setText(QStringLiteral("Keep mine"));
        QCoro::Task<std::optional<bool>> asking = openAndWait(dialog, &BoolDialog::finishedWith);
        const std::optional<bool> reload = co_await guarded(this, asking);
        _askingView = false;
        const bool stillShown = view && view == _view;
        if (std::exchange(_loadAfterAsking, false)) {
            QTimer::singleShot(0, this, [this] { _loadEditor(false); });
            co_return;
        }
        if (!stillShown || reload != true)
            co_return;
    }
    _reloadView(content);
}

void ContentPanel::_reloadView(const QByteArray &content)
{
    const ViewPlace place = ViewPlace::of(_view);
    if (_view) {
        // Deleted now, not later: a view writes its remaining typing as it goes, and the other
        // program's content must be back on disk before the new view reads it.
        QWidget *old = _view;
        old->hide();
        delete old;
    }
    // The old view's last typing is written off the UI thread; it must be on disk to be compared.
    waitForDiskThread();
    try {
        // The typing reached the disk after the other program's change (saved on leaving the
        // field, or by the timer while the question was open): the user chose the other content.
        const QByteArray onDisk = readWholeFile(_viewPath);
        if (onDisk != content && OwnWrites::isLatest(_viewPath, onDisk))
            writeFileAtomically(_viewPath, content);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reloading file: ") + errorText(error));
    }
    _replaceView();
    place.applyTo(_view);
}

void ContentPanel::_onRemovedOnDisk()
{
    // Our own moves and deletes take the file away too, and the panel follows them once they
    // are done: only a file still missing, and still shown, a moment later was another
    // program's doing.
    const QString gone = _viewPath;
    QTimer::singleShot(kRemovalSettleMs, this, [this, gone] {
        if (gone.isEmpty() || gone != _viewPath || QFileInfo::exists(gone) || gone == _deletedHere)
            return;
        _files.showSnackBar(QStringLiteral("\"%1\" was deleted by another program. Its text stays open here: save "
                                           "it to keep it.")
                                .arg(QFileInfo(gone).fileName()),
                            true);
    });
}

QWidget *ContentPanel::_createView(FileType type)
{
    switch (type) {
    case FileType::markdown:
        return new MEditor(_currentFile, _box);
    case FileType::text:
        return new TxtEditor(_currentFile, _box);
    case FileType::image:
        return new ImageViewEditor(_currentFile, 8, _box);
    case FileType::unsupported:
        return _emptyPanel(QStringLiteral("Unsupported/Unknown File Type: ") + displayName(type));
    case FileType::yaml:
        return new NoteStreamEditor(_currentFile, _box);
    case FileType::test:
        return new MarkdownEditor(_currentFile, _box);
    case FileType::video: {
        QString error;
        if (QWidget *viewer = VideoViewerModule::create(_currentFile, _box, &error))
            return viewer;
        return _emptyPanel(QStringLiteral("Videos cannot be shown: ") + error);
    }
    }
    return _emptyPanel(QFileInfo(_currentFile).fileName());
}

bool ContentPanel::_welcomes() const
{
    if (!_currentFile.isEmpty())
        return false;
    return !_workspaceOpen;
}

QWidget *ContentPanel::_welcomeScreen()
{
    auto *welcome = new WelcomeScreen(_files.getWorkSpaceRootPath(), _box);
    connect(welcome, &WelcomeScreen::addWorkspaceRequested, this, &ContentPanel::addWorkspaceRequested);
    return welcome;
}

QWidget *ContentPanel::_emptyPanel(const QString &text)
{
    auto *panel = new QWidget(_box);
    panel->setObjectName(QStringLiteral("emptyPanel"));
    auto *label = new QLabel(text, panel);
    label->setObjectName(QStringLiteral("emptyPanelText"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    // Nothing to say with no file open: an empty label would still measure its font.
    label->setVisible(!text.isEmpty());
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(kEmptyPanelTopSpace);
    column->addWidget(label);
    column->addStretch(1);
    return panel;
}
