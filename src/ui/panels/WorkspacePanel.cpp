/*
 * Stacks the header, an optional search row and the folder body into one panel, and passes
 * workspace changes, reloads and search text on to them. The current folder and search query are
 * kept here; opening, closing and searching each update them and then the children, and signals go
 * out last. The search row is built on first use, so code that touches its widgets must either
 * check for the field or run after it was made. The wished width and the limit are stored apart
 * and meet in _applyWidth.
 */
#include "WorkspacePanel.h"

#include "ui/panels/FileTreeView.h"
#include "ui/theme/WorkspaceIcons.h"
#include "core/storage/FileManager.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"
#include "core/util/ServiceLocator.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace {
using StyleSheets::css;
using StyleSheets::withAlpha;
} // namespace

WorkspacePanel::WorkspacePanel(FileManager &files, AppConfigService &config, QWidget *parent)
    : QWidget(parent), _files(files), _header(new WorkspaceHeader(files, this)),
      _body(new WorkspaceBody(config, this))
{
    setObjectName(QStringLiteral("workspacePanel"));
    _applyWidth();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addWidget(_body, 1);

    connect(_header, &WorkspaceHeader::searchToggled, this, &WorkspacePanel::toggleSearch);
    connect(_body, &WorkspaceBody::reloadRequested, this, &WorkspacePanel::reloadWorkSpace);
    AppTheme::follow(this, [this] { _applyTheme(); });
    // Paired with the unregister call in the destructor, so the locator does not keep a pointer to
    // a destroyed panel.
    serviceLocator().registerInstance<WorkspacePanel>(this);
}

void WorkspacePanel::_makeSearchRow()
{
    _searchRow = new QWidget(this);
    _searchField = new QLineEdit(_searchRow);
    _searchField->setObjectName(QStringLiteral("searchField"));
    _searchField->setPlaceholderText(QStringLiteral("Search..."));
    // The cross that empties the field, shown only while there is text.
    _clearAction = _searchField->addAction(QIcon(), QLineEdit::TrailingPosition);
    _clearAction->setObjectName(QStringLiteral("clearSearch"));
    _clearAction->setToolTip(QStringLiteral("Clear"));
    _clearAction->setVisible(false);
    connect(_clearAction, &QAction::triggered, _searchField, &QLineEdit::clear);
    auto *searchRowLayout = new QHBoxLayout(_searchRow);
    searchRowLayout->setContentsMargins(8, 4, 8, 4);
    searchRowLayout->addWidget(_searchField);
    _searchRow->hide();
    // Index 1 lies between the header and the body. The cast relies on the constructor having
    // installed a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, _searchRow);

    connect(_searchField, &QLineEdit::textChanged, this, &WorkspacePanel::_onSearchChanged);
    // Escape in the field ends the search and hands the keyboard to the tree.
    new QShortcut(QKeySequence(Qt::Key_Escape), _searchField, this, [this] {
        if (!_isSearching)
            return;
        toggleSearch();
        focusTree();
    }, Qt::WidgetShortcut);
    // Earlier theme calls returned early without a field, so the style and icons are set now.
    _applyTheme();
}

WorkspacePanel::~WorkspacePanel()
{
    serviceLocator().unregister<WorkspacePanel>(this);
}

void WorkspacePanel::loadWorkSpaceFolders(const QString &folder)
{
    // Must be worked out before _currentWorkspace is overwritten. Cleaned paths make
    // "/work/Notes/" and "/work/Notes" equal, so opening the same folder again keeps the search.
    const bool otherWorkspace =
        !_currentWorkspace.isEmpty() && QDir::cleanPath(folder) != QDir::cleanPath(_currentWorkspace);
    _currentWorkspace = folder;
    _header->setWorkspace(folder);
    // The body gets the query before the folder, so it already knows the filter when it takes the
    // workspace.
    _body->setSearchText(_searchQuery);
    _body->setWorkspace(folder);
    // A search belongs to the workspace it was typed in: it ends when another one opens, which
    // then shows its own folders as they were left.
    if (otherWorkspace && _isSearching)
        toggleSearch();
    emit workspaceChanged();
}

void WorkspacePanel::emptyWorkSpaceFolders()
{
    // Ends the search first, which also clears the query, so the next workspace starts unfiltered.
    if (_isSearching)
        toggleSearch();
    _currentWorkspace.clear();
    _header->setWorkspace({});
    _body->setWorkspace({});
    // The state is already cleared when the signals go out, so a listener that asks back finds no
    // workspace. Closing is announced before the general change.
    emit workspaceClosed();
    emit workspaceChanged();
}

void WorkspacePanel::reloadWorkSpace()
{
    if (_currentWorkspace.isEmpty())
        return;
    _body->reload();
    _header->checkSyncStatus();
    emit reloaded();
}

void WorkspacePanel::setMenuHooks(CommonContextMenuItems::PanelHooks hooks)
{
    _body->setMenuHooks(std::move(hooks));
}

void WorkspacePanel::toggleSearch()
{
    // The field is made when first asked for: most starts never search.
    if (!_searchField)
        _makeSearchRow();
    _isSearching = !_isSearching;
    _header->setSearching(_isSearching);
    _searchRow->setVisible(_isSearching);
    if (_isSearching) {
        _searchField->setFocus(Qt::OtherFocusReason);
    } else {
        _searchField->clear();
        // Clearing a field that is already empty emits no textChanged, so the reset is also done
        // directly. With text in the field it runs twice with the same empty query.
        _onSearchChanged(QString());
    }
}

void WorkspacePanel::_onSearchChanged(const QString &text)
{
    _searchQuery = text;
    // Needs the search row to exist; both ways in, the field's signal and toggleSearch, come after
    // it was made.
    _clearAction->setVisible(!text.isEmpty());
    _body->setSearchText(text);
}

void WorkspacePanel::handleDragStart()
{
    update();
}

void WorkspacePanel::focusTree()
{
    _body->tree()->setFocus(Qt::ShortcutFocusReason);
}

void WorkspacePanel::handleDragUpdate(double dx)
{
    // The step is added to the width already reached, so dx must be the movement since the last
    // update and not since the drag began.
    setPanelWidth(_panelWidth + dx);
}

void WorkspacePanel::setPanelWidth(double width)
{
    // Kept unrounded, so small steps add up: from a whole width, three steps of 0.4 px give 1.2
    // and move the panel by 1 px.
    _panelWidth = std::clamp(width, kMinimumWidth, kMaximumWidth);
    _applyWidth();
}

void WorkspacePanel::setWidthLimit(int limit)
{
    // Leaves the wished width untouched. A wish of 300 under a limit of 250 shows 250, and 300
    // comes back once the limit rises.
    _widthLimit = std::max(limit, kNarrowestWidth);
    _applyWidth();
}

void WorkspacePanel::_applyWidth()
{
    setFixedWidth(std::min(qRound(_panelWidth), _widthLimit));
}

void WorkspacePanel::handleDragEnd()
{
    update();
}

void WorkspacePanel::_applyTheme()
{
    if (!_searchField)
        return;
    const CustomColors colours = customColors();
    const QPalette palette = QApplication::palette();
    const QColor outline = withAlpha(palette.color(QPalette::WindowText), 0.38);
    const QColor focused = palette.color(QPalette::Highlight);
    // Border and padding add up to 9 px in both states, 1 + 8 and 2 + 7, so the text does not
    // shift when the field gains focus.
    _searchField->setStyleSheet(QStringLiteral("QLineEdit#searchField { background: transparent; color: %1;"
                                               " border: 1px solid %2; border-radius: 4px; padding: 8px; }"
                                               "QLineEdit#searchField:focus { border: 2px solid %3; padding: 7px; }")
                                    .arg(css(palette.color(QPalette::Text)), css(outline), css(focused)));
    const QIcon search = workspaceButtonIcon(QStringLiteral("panel_search"), 18, colours.iconColor);
    _clearAction->setIcon(workspaceButtonIcon(QStringLiteral("panel_clear"), 18, colours.iconColor));
    const QList<QAction *> actions = _searchField->actions();
    QAction *leading = nullptr;
    // The leading icon is found again by its object name. Without this lookup each theme change
    // would add one more icon to the field.
    for (QAction *action : actions)
        if (action->objectName() == u"searchIcon")
            leading = action;
    if (!leading) {
        leading = _searchField->addAction(search, QLineEdit::LeadingPosition);
        leading->setObjectName(QStringLiteral("searchIcon"));
    } else {
        leading->setIcon(search);
    }
    update();
}

void WorkspacePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The corners outside the rounded shape stay unpainted, so what lies behind the panel shows
    // there. Taking the radius from the body keeps the two outlines alike.
    shape.addRoundedRect(rect(), WorkspaceBody::kCornerRadius, WorkspaceBody::kCornerRadius);
    painter.fillPath(shape, customColors().containerColor);
}

