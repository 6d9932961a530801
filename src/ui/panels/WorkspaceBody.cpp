/*
 * Switches a stacked layout between a placeholder page and a file tree, according to the folder
 * set and whether it holds anything. _updateState() makes that choice and runs after a folder
 * change, a reload or a change on disk; menus, drops and highlighting then go by the _state it
 * leaves. The tree is created on demand, so hooks and search text are stored here and handed over
 * when it appears. Because the tree covers the body, an event filter on its viewport brings drags
 * and long presses on it back to the body's own handlers. Changes to entries end in
 * reloadRequested(); the body does not reload itself then.
 */
#include "WorkspaceBody.h"

#include "ui/panels/FileTreeDrag.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/LiveFolders.h"
#include "ui/panels/PanelMenuHooks.h"
#include "ui/theme/WorkspaceIcons.h"
#include "ui/panels/WorkspaceSyncStatus.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"
#include "core/util/Detached.h"
#include "ui/widgets/ContextMenu.h"
#include "ui/widgets/Guarded.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Also sets the corner radius: half of 40 is 20, which turns the square button into a circle.
constexpr int kAddButtonSize = 40;

using StyleSheets::css;
using StyleSheets::withAlpha;

// Whether a folder holds no entry at all, hidden ones included; stops at the first entry, so a
// large folder costs no full listing.
bool isFolderEmpty(const QString &folder)
{
    // A folder that does not exist yields no entry either, so it counts as empty.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return !it.hasNext();
}
} // namespace

WorkspaceBody::WorkspaceBody(AppConfigService &config, QWidget *parent)
    : QWidget(parent), _config(config), _stack(new QStackedLayout(this)), _emptyView(new QWidget(this)),
      _emptyText(new QLabel(_emptyView)), _addButton(new QToolButton(_emptyView)), _longPress(new QTimer(this))
{
    setObjectName(QStringLiteral("workspaceBody"));
    setAcceptDrops(true);

    _emptyView->setObjectName(QStringLiteral("emptyView"));
    _emptyText->setObjectName(QStringLiteral("emptyText"));
    _emptyText->setAlignment(Qt::AlignCenter);
    QFont italic = _emptyText->font();
    italic.setItalic(true);
    _emptyText->setFont(italic);
    _emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(css(WorkspaceSyncStatus::kGrey)));

    _addButton->setObjectName(QStringLiteral("addButton"));
    _addButton->setFixedSize(kAddButtonSize, kAddButtonSize);
    _addButton->setIconSize(QSize(20, 20));
    _addButton->setCursor(Qt::PointingHandCursor);
    _addButton->setFocusPolicy(Qt::NoFocus);
    _addButton->setToolTip(QStringLiteral("Create in this workspace"));
    connect(_addButton, &QToolButton::clicked, this, &WorkspaceBody::_showMenuAtButton);

    auto *column = new QVBoxLayout(_emptyView);
    column->setContentsMargins(8, 16, 8, 16);
    column->setSpacing(16);
    column->addWidget(_emptyText);
    column->addWidget(_addButton, 0, Qt::AlignHCenter);
    column->addStretch(1);

    _stack->addWidget(_emptyView);

    // Single shot: one press opens the menu at most once, however long the button is held.
    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &QTimer::timeout, this, &WorkspaceBody::_showMenuAtCenter);

    // _state is still noWorkspace here, so this only asks for a repaint; the round button gets its
    // look later, from _updateState().
    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
    _updateState();
}

FileTreeView *WorkspaceBody::tree()
{
    // Made with the first workspace: the first frame of a start without one need not wait for it.
    if (!_tree) {
        _tree = new FileTreeView(_config, this);
        _tree->setObjectName(QStringLiteral("workspaceTree"));
        // Hooks and search text set before the tree existed were only stored; here they reach it.
        _tree->setMenuHooks(_hooks);
        _tree->setSearchText(_searchText);
        // Item views receive mouse and drag events on their viewport, so a filter on the tree
        // itself would miss them.
        _tree->viewport()->installEventFilter(this);
        // Another program may fill an empty workspace or empty a full one.
        connect(_tree->liveFolders(), &LiveFolders::changedOnDisk, this, [this] { _updateState(); });
        _stack->addWidget(_tree);
        // Emitted last, so a listener gets a tree that is configured and already in the stack.
        emit treeMade(_tree);
    }
    return _tree;
}

// Stored even when a tree exists, because the body's own menu and drops use the hooks as well.
void WorkspaceBody::setMenuHooks(CommonContextMenuItems::PanelHooks hooks)
{
    _hooks = std::move(hooks);
    if (_tree)
        _tree->setMenuHooks(_hooks);
}

void WorkspaceBody::setWorkspace(const QString &folder)
{
    _folder = folder;
    if (!_folder.isEmpty()) {
        // tree() creates the tree if needed, so _tree can be used directly in both branches.
        // Setting the folder that is already the root lists it again. An empty path skips this
        // block: the tree keeps its old root and is merely hidden.
        if (tree()->rootFolder() == _folder)
            _tree->reload();
        else
            _tree->setRootFolder(_folder);
    }
    _updateState();
}

void WorkspaceBody::setSearchText(const QString &text)
{
    if (text == _searchText)
        return;
    _searchText = text;
    if (_tree)
        _tree->setSearchText(text);
}

void WorkspaceBody::reload()
{
    if (!_folder.isEmpty())
        tree()->reload();
    _updateState();
}

// Works out the state from the folder and the disk, then brings the visible page in line. _state
// has to be set first, since _applyTheme() reads it further down.
void WorkspaceBody::_updateState()
{
    if (_folder.isEmpty())
        _state = State::noWorkspace;
    else if (isFolderEmpty(_folder))
        _state = State::emptyFolder;
    else
        _state = State::tree;

    if (_state == State::tree) {
        _stack->setCurrentWidget(tree());
    } else {
        _emptyText->setText(_state == State::noWorkspace ? QStringLiteral("(No workspace loaded)")
                                                         : QStringLiteral("(Empty folder)"));
        // isHidden() tells the button's own flag, whatever its page or window shows, and must be
        // read before setVisible() changes it. Theme changes skip the button while it is hidden,
        // so it is styled anew each time it comes back.
        const bool addButtonAppears = _state == State::emptyFolder && _addButton->isHidden();
        _addButton->setVisible(_state == State::emptyFolder);
        if (addButtonAppears)
            _applyTheme();
        _stack->setCurrentWidget(_emptyView);
    }
    // Without a workspace no drop is accepted, so a highlight left from a drag in progress must
    // not stay.
    if (_state == State::noWorkspace)
        _setDropHighlighted(false);
}

void WorkspaceBody::_applyTheme()
{
    // The drop highlight takes its colour from the theme while painting, so a repaint is enough
    // for it.
    update();
    // The round button shows only in an empty workspace: it is styled when it appears.
    if (_state != State::emptyFolder)
        return;
    const CustomColors colours = customColors();
    _addButton->setIcon(workspaceButtonIcon(QStringLiteral("panel_add"), 20, colours.iconColor));
    _addButton->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: 1px solid %2;"
                                             " border-radius: %3px; padding: 0px; }"
                                             "QToolButton:hover { background-color: %4; }")
                                  .arg(css(colours.containerColor1), css(withAlpha(WorkspaceSyncStatus::kGrey, 0.3)))
                                  .arg(kAddButtonSize / 2)
                                  .arg(css(colours.containerColor1.lighter(115))));
}

void WorkspaceBody::showMenuAt(const QPoint &globalPosition)
{
    if (_folder.isEmpty())
        return;
    // The refresh action may run after the body is gone; the guarded pointer then turns it into
    // nothing.
    QPointer<WorkspaceBody> self(this);
    auto refresh = [self] {
        if (self)
            emit self->reloadRequested();
    };
    QList<ContextMenuItem> items = CommonContextMenuItems::getNewItemMenuItems(this, _hooks, refresh, _folder);
    items.append(ContextMenuDivider());
    // No action yet: shown greyed so the menu reads as designed.
    items.append(ContextMenuItem{QStringLiteral("Edit workspace"), {}});
    ContextMenu::show(this, globalPosition, items);
}

void WorkspaceBody::_showMenuAtButton()
{
    if (!_addButton->isVisible())
        return;
    showMenuAt(_addButton->mapToGlobal(_addButton->rect().center()));
}

// Runs when the long-press timer ends. The menu opens at the middle of the body, not where the
// finger or mouse was pressed.
void WorkspaceBody::_showMenuAtCenter()
{
    if (_state == State::noWorkspace)
        return;
    showMenuAt(mapToGlobal(rect().center()));
}

void WorkspaceBody::contextMenuEvent(QContextMenuEvent *event)
{
    // Right-clicks on tree rows are the tree's; those on the empty area reach here.
    if (_state == State::noWorkspace) {
        // Ignored, the event goes on to the parent widget.
        event->ignore();
        return;
    }
    showMenuAt(event->globalPos());
    event->accept();
}

void WorkspaceBody::_startLongPress(const QPoint &position)
{
    if (_state == State::noWorkspace)
        return;
    // Kept in global coordinates, because presses come from both the body and the tree's viewport,
    // whose local origins can differ.
    _pressPosition = position;
    _longPress->start();
}

void WorkspaceBody::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _startLongPress(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

void WorkspaceBody::mouseMoveEvent(QMouseEvent *event)
{
    // Moving as far as a drag needs cancels the long press. The distance is the sum of both axes:
    // with a start distance of 10, a move of 6 across and 5 down makes 11 and stops the timer.
    if ((event->globalPosition().toPoint() - _pressPosition).manhattanLength() >= QApplication::startDragDistance())
        _longPress->stop();
    QWidget::mouseMoveEvent(event);
}

void WorkspaceBody::mouseReleaseEvent(QMouseEvent *event)
{
    _longPress->stop();
    QWidget::mouseReleaseEvent(event);
}

// Decides for hovering and dropping alike, so the highlight shows just when a drop would be taken.
// Only the workspace folder itself is turned down by path; an entry already lying directly in it
// is accepted.
std::optional<QString> WorkspaceBody::_acceptedEntry(const QDropEvent *event) const
{
    if (_state == State::noWorkspace)
        return std::nullopt;
    const auto entry = FileTreeDrag::movedEntry(event);
    if (!entry || QFileInfo(entry->path).absoluteFilePath() == QFileInfo(_folder).absoluteFilePath())
        return std::nullopt;
    return entry->path;
}

void WorkspaceBody::_setDropHighlighted(bool on)
{
    // Drag moves arrive in quick succession; only a real change causes a repaint.
    if (on == _dropHighlighted)
        return;
    _dropHighlighted = on;
    update();
}

void WorkspaceBody::dragEnterEvent(QDragEnterEvent *event)
{
    // An enter event is a kind of move event, so both get the same answer.
    dragMoveEvent(event);
}

void WorkspaceBody::dragMoveEvent(QDragMoveEvent *event)
{
    if (_acceptedEntry(event)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        _setDropHighlighted(true);
    } else {
        event->ignore();
        _setDropHighlighted(false);
    }
}

void WorkspaceBody::dragLeaveEvent(QDragLeaveEvent *event)
{
    _setDropHighlighted(false);
    event->accept();
}

void WorkspaceBody::dropEvent(QDropEvent *event)
{
    // Cleared before the entry is checked, so the highlight goes whether the drop is taken or
    // refused.
    _setDropHighlighted(false);
    const std::optional<QString> entry = _acceptedEntry(event);
    if (!entry) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The coroutine takes the path by value, so it does not depend on the drop event, which ends
    // with this handler.
    runDetached(_moveToWorkspace(*entry), QStringLiteral("dropping on the workspace body"));
}

bool WorkspaceBody::eventFilter(QObject *watched, QEvent *event)
{
    // While _forwarding is set, the event is the one sent again below; it must pass through to the
    // tree, or the filter would call itself without end.
    if (!_tree || watched != _tree->viewport() || _forwarding)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // The rows come first; where they refuse (or there is no row) the body takes the entry.
        auto *drag = static_cast<QDropEvent *>(event);
        // Cleared before sending, so that isAccepted() afterwards can only mean that the tree took
        // the entry.
        drag->ignore();
        _forwarding = true;
        QCoreApplication::sendEvent(watched, event);
        _forwarding = false;
        if (drag->isAccepted()) {
            _setDropHighlighted(false);
            return true;
        }
        // The body answers on the same event object, so its accept or ignore is what Qt sees.
        // Returning true afterwards keeps the tree from handling the event a second time.
        if (event->type() == QEvent::Drop)
            dropEvent(drag);
        else
            dragMoveEvent(static_cast<QDragMoveEvent *>(drag));
        return true;
    }
    case QEvent::DragLeave:
        // Returns false so that the tree also learns that the drag has left.
        _setDropHighlighted(false);
        return false;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a press on the area without rows starts the body's long press; a press on a row is
        // left to the tree.
        if (mouse->button() == Qt::LeftButton && !_tree->rowAt(mouse->position().toPoint()).isValid())
            _startLongPress(mouse->globalPosition().toPoint());
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (_longPress->isActive() &&
            (mouse->globalPosition().toPoint() - _pressPosition).manhattanLength() >= QApplication::startDragDistance())
            _longPress->stop();
        return false;
    }
    case QEvent::MouseButtonRelease:
        _longPress->stop();
        return false;
    default:
        return false;
    }
}

QCoro::Task<> WorkspaceBody::_moveToWorkspace(QString entry)
{
    const QString folder = _folder;
    // Keeps the entry's name and changes only its parent: with the workspace "/ws",
    // "/ws/docs/a.txt" becomes "/ws/a.txt". The target is fixed before the wait, so switching
    // workspaces during the move does not redirect it.
    const QString newPath = folder + u'/' + QFileInfo(entry).fileName();
    // An entry already at the top of the workspace stays where it is.
    const QString errorPrefix = QStringLiteral("Error moving item: ");
    QCoro::Task<bool> moving = moveEntryOrReport(_hooks, entry, newPath, errorPrefix);
    const bool moved = co_await guarded(this, moving);
    if (moved)
        emit reloadRequested();
}

// Paints only the drop highlight, a rounded area behind the child widgets, which draw on top of
// it.
void WorkspaceBody::paintEvent(QPaintEvent *)
{
    if (!_dropHighlighted)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect(), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, customColors().containerColor1);
}
