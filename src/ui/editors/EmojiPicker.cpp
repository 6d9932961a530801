/*
 * Shows an emoji picker as a layer over a host widget, with a panel placed next to an anchor. The
 * panel holds a search field above a scrolling grid of tiles; typing filters the list through
 * EmojiData, refills the grid and lays the panel out again. A tile click or Enter emits
 * emojiSelected, while Escape or a press outside the panel emits closeRequested. The layer does
 * not hide or delete itself on these signals; that is left to whoever receives them. Showing the
 * layer or resizing the host measures the anchor afresh, and without a measured anchor the panel
 * stays hidden.
 */
#include "EmojiPicker.h"

#include "ui/editors/EmojiData.h"
#include "ui/editors/EmojiImages.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"

#include <QApplication>
#include <QAction>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace {
// Used both for the style sheet's bar width and for the width taken off the grid, so the two
// cannot drift apart.
constexpr int kScrollBarWidth = 10;
constexpr int kSearchHeight = 40;
constexpr int kTileRadius = 8;

using StyleSheets::css;
using StyleSheets::withAlpha;

// A magnifier drawn in the given colour, for the search field.
QIcon searchIcon(const QColor &color)
{
    QIcon icon;
    // One pixmap for each pixel ratio, 18 and 36 pixels wide. The ratio set on the pixmap lets the
    // same coordinates, from 0 to 18, serve both.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(18, 18) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(7.5, 7.5), 5, 5);
        painter.drawLine(QPointF(11.3, 11.3), QPointF(15.5, 15.5));
        // Painting must be finished before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// EmojiTileGrid

EmojiTileGrid::EmojiTileGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emojiGrid"));
    // Without tracking, move events come only while a button is held, and hovering would not
    // highlight a tile.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void EmojiTileGrid::setEmojis(const QStringList &emojis)
{
    _emojis = emojis;
    // Both are indexes into the old list. Clearing them also means that a press begun before the
    // change cannot select whichever emoji now sits at that place.
    _hovered = -1;
    _pressed = -1;
    updateGeometry();
    update();
}

// Fixes the numbering used throughout the grid: tile 0 is the clear tile, with an empty text, and
// tile i shows _emojis[i - 1].
QStringList EmojiTileGrid::tiles() const { return QStringList{QString()} + _emojis; }

void EmojiTileGrid::setCurrent(const QString &emoji)
{
    _current = emoji;
    update();
}

// A row of n tiles has n - 1 gaps; adding one gap to the width makes each tile count as tile plus
// gap. A width of exactly 7 tiles and 6 gaps thus gives 7. The result is at least 1, so callers
// can divide by it.
int EmojiTileGrid::columnsFor(int width) const { return std::max(1, (width + kSpacing) / (kTileSize + kSpacing)); }

int EmojiTileGrid::heightForWidth(int width) const
{
    const int count = int(_emojis.size()) + 1;
    const int columns = columnsFor(width);
    // Division rounded up: 14 emoji and the clear tile make 15, and in 7 columns (15 + 6) / 7
    // gives 3 rows. With no emoji there is still one row.
    const int rows = (count + columns - 1) / columns;
    return rows * kTileSize + (rows - 1) * kSpacing;
}

QSize EmojiTileGrid::sizeHint() const
{
    const int width = 7 * kTileSize + 6 * kSpacing;
    return {width, heightForWidth(width)};
}

int EmojiTileGrid::_leftOffset(int columns) const
{
    // The rows are centred so that the free space is shared by both sides.
    const int used = columns * kTileSize + (columns - 1) * kSpacing;
    return std::max(0, (width() - used) / 2);
}

QRect EmojiTileGrid::tileRect(int index) const
{
    // The index equal to _emojis.size() is valid, because the clear tile shifts the emoji by one.
    if (index < 0 || index > _emojis.size())
        return {};
    const int columns = columnsFor(width());
    const int row = index / columns;
    const int column = index % columns;
    return {_leftOffset(columns) + column * (kTileSize + kSpacing), row * (kTileSize + kSpacing), kTileSize,
            kTileSize};
}

// Computes the tile from the position instead of testing each one, and returns -1 for a point on
// no tile. It must mirror the arithmetic of tileRect.
int EmojiTileGrid::tileAt(const QPoint &point) const
{
    const int columns = columnsFor(width());
    const int x = point.x() - _leftOffset(columns);
    // Integer division rounds towards zero, so a point slightly left of the grid would otherwise
    // land in column 0.
    if (x < 0 || point.y() < 0)
        return -1;
    const int column = x / (kTileSize + kSpacing);
    const int row = point.y() / (kTileSize + kSpacing);
    // A point in the free space at the right would otherwise be counted as a tile of the next row.
    if (column >= columns)
        return -1;
    const int index = row * columns + column;
    // The rectangle test rejects the gaps between tiles, which the divisions above assign to the
    // tile before them.
    if (index > _emojis.size() || !tileRect(index).contains(point))
        return -1;
    return index;
}

bool EmojiTileGrid::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = tileAt(help->pos());
        if (index < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const QString tip = index == 0 ? QStringLiteral("No icon")
                                       : EmojiData::getName(_emojis[index - 1]).value_or(QString());
        // Passing the tile's rectangle makes the tip go away when the mouse leaves that tile.
        QToolTip::showText(help->globalPos(), tip, this, tileRect(index));
        return true;
    }
    return QWidget::event(event);
}

void EmojiTileGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const QColor primary = pal.color(QPalette::Highlight);
    const QColor text = pal.color(QPalette::Text);
    const QRect exposed = event->rect();

    for (int index = 0; index <= _emojis.size(); ++index) {
        const QRect tile = tileRect(index);
        // Tiles run row by row, so the first one below the exposed area ends the work.
        if (tile.top() > exposed.bottom())
            break;
        if (!tile.intersects(exposed))
            continue;
        const bool isClear = index == 0;
        const bool highlighted = isClear ? _current.isEmpty() : _emojis[index - 1] == _current;

        QColor fill = Qt::transparent;
        if (highlighted)
            fill = isClear ? primary : withAlpha(primary, 0.2);
        // A highlighted clear tile keeps its solid fill under the mouse; a highlighted emoji goes
        // from 0.2 to 0.3. The pressed shade shows only on a tile that is not highlighted, and
        // only while the mouse is over it.
        if (index == _hovered && !(highlighted && isClear))
            fill = highlighted ? withAlpha(primary, 0.3) : withAlpha(text, _pressed == index ? 0.16 : 0.08);
        if (fill.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(tile), kTileRadius, kTileRadius);
        }

        if (isClear) {
            QFont font = painter.font();
            font.setPixelSize(kPictureSize);
            painter.setFont(font);
            painter.setPen(highlighted ? pal.color(QPalette::HighlightedText) : text);
            painter.drawText(tile, Qt::AlignCenter, QStringLiteral("\u00D7"));
        } else {
            const QRectF picture(tile.center().x() + 0.5 - kPictureSize / 2.0,
                                 tile.center().y() + 0.5 - kPictureSize / 2.0, kPictureSize, kPictureSize);
            EmojiImages::paint(painter, picture, _emojis[index - 1]);
        }
    }
}

// Repaints just the tile left and the tile entered; -1 means none.
void EmojiTileGrid::_setHovered(int index)
{
    if (index == _hovered)
        return;
    if (_hovered >= 0)
        update(tileRect(_hovered));
    _hovered = index;
    if (_hovered >= 0)
        update(tileRect(_hovered));
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void EmojiTileGrid::mouseMoveEvent(QMouseEvent *event) { _setHovered(tileAt(event->position().toPoint())); }

void EmojiTileGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = tileAt(event->position().toPoint());
    if (_pressed >= 0)
        update(tileRect(_pressed));
}

void EmojiTileGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Taken and reset in one step, so the press is over before tileClicked is emitted and a slot
    // may replace the list.
    const int pressed = std::exchange(_pressed, -1);
    if (pressed < 0)
        return;
    update(tileRect(pressed));
    // A click counts if the button comes up on the tile where it went down. The clear tile sends
    // an empty string.
    if (tileAt(event->position().toPoint()) == pressed)
        emit tileClicked(tiles().at(pressed));
}

void EmojiTileGrid::leaveEvent(QEvent *) { _setHovered(-1); }

// ---------------------------------------------------------------------------------------------
// EmojiSelectionOverlay

EmojiSelectionOverlay::EmojiSelectionOverlay(QWidget *anchor, const QString &currentEmoji,
                                             const QStringList &emojis, QWidget *host)
    : QWidget(host ? host : (anchor ? anchor->window() : nullptr)),
      _anchor(anchor),
      _host(parentWidget()),
      _current(currentEmoji),
      _emojis(emojis)
{
    setObjectName(QStringLiteral("emojiSelectionOverlay"));
    setFocusPolicy(Qt::NoFocus);
    // The layer covers the host, and the filter lets it follow the host's size. With neither a
    // host nor an anchor there is no parent, and nothing is followed.
    if (_host) {
        setGeometry(_host->rect());
        _host->installEventFilter(this);
    }

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("emojiPanel"));
    // Stays hidden until _relayout has an anchor rectangle to place it by.
    _panel->hide();

    _search = new QLineEdit(_panel);
    _search->setObjectName(QStringLiteral("emojiSearchField"));
    _search->setPlaceholderText(QStringLiteral("Search emojis..."));
    _search->setClearButtonEnabled(true);
    // Added without a picture; _applyTheme supplies one in the theme's colour.
    _searchIcon = _search->addAction(QIcon(), QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::textChanged, this, &EmojiSelectionOverlay::_onSearchChanged);
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        // Enter takes the first match, but does nothing while the field is empty, so it cannot
        // pick an emoji nobody searched for.
        if (!_query.isEmpty() && !_filtered.isEmpty())
            emit emojiSelected(_filtered.first());
    });

    _divider = new QWidget(_panel);
    _divider->setObjectName(QStringLiteral("emojiDivider"));
    _divider->setAttribute(Qt::WA_StyledBackground, true);

    _scroll = new QScrollArea(_panel);
    _scroll->setObjectName(QStringLiteral("emojiScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area must not size the grid, since _relayout does that.
    _scroll->setWidgetResizable(false);
    _scroll->viewport()->setAutoFillBackground(false);

    // Created without a parent because setWidget takes ownership below.
    _grid = new EmojiTileGrid;
    _grid->setCurrent(_current);
    _grid->setEmojis(_emojis);
    _scroll->setWidget(_grid);
    // QScrollArea makes its widget opaque; the tiles sit on the panel's own fill.
    _grid->setAutoFillBackground(false);
    connect(_grid, &EmojiTileGrid::tileClicked, this, &EmojiSelectionOverlay::emojiSelected);

    // Must follow the creation of the search field, its icon, the divider and the scroll area, all
    // of which it uses.
    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
}

// Gives the focus back here as well, because a widget destroyed while visible no longer reaches
// this class's hideEvent. The child widgets still exist at this point, so the ancestor test works.
EmojiSelectionOverlay::~EmojiSelectionOverlay()
{
    if (_host)
        _host->removeEventFilter(this);
    _restoreFocus();
}

void EmojiSelectionOverlay::_restoreFocus()
{
    // Hand the keyboard back to whoever had it before the picker took it.
    QWidget *focused = QApplication::focusWidget();
    // Focus goes back only if nothing has it or something inside the picker does; a widget the
    // user has since moved to keeps it.
    if (_previousFocus && (!focused || isAncestorOf(focused)))
        _previousFocus->setFocus(Qt::OtherFocusReason);
    // Cleared so that hiding and then destroying the layer restores the focus once.
    _previousFocus = nullptr;
}

void EmojiSelectionOverlay::hideEvent(QHideEvent *event)
{
    _restoreFocus();
    QWidget::hideEvent(event);
}

QStringList EmojiSelectionOverlay::shownEmojis() const { return _query.isEmpty() ? _emojis : _filtered; }

QRect EmojiSelectionOverlay::panelGeometry() const { return _panel->isVisibleTo(this) ? _panel->geometry() : QRect(); }

// Works out the panel's rectangle from its arguments and the constants alone. The anchor must be
// given in the same coordinates as the window, whose origin is (0, 0).
QRect EmojiSelectionOverlay::placePanel(const QSize &window, const QRect &anchor, int contentHeight)
{
    const int width = std::max(0, std::min(kMaxWidth, window.width() - 2 * kWindowMargin));
    const int height = std::max(0, std::min(kMaxHeight, contentHeight));
    // Right edges aligned; pushed right only where the panel would leave the window.
    const int right = anchor.x() + anchor.width();
    const int x = std::max(right - width, std::min(kWindowMargin, window.width() - width));
    // Tests with the largest height and not the current one, so that the panel does not jump to
    // the other side while a search shortens it.
    const bool above = anchor.y() + anchor.height() + kMaxHeight > window.height();
    // Above the anchor the panel keeps its bottom edge next to it as its content shrinks.
    const int y = above ? std::max(0, anchor.y() - kGap - height) : anchor.y() + anchor.height() + kGap;
    return {x, y, width, height};
}

void EmojiSelectionOverlay::updatePosition()
{
    _anchorRect.reset();
    // A hidden or empty anchor leaves _anchorRect unset, which makes _relayout hide the panel.
    if (_anchor && _host && _anchor->isVisible() && !_anchor->size().isEmpty()) {
        const QPoint topLeft = _host->mapFromGlobal(_anchor->mapToGlobal(QPoint(0, 0)));
        _anchorRect = QRect(topLeft, _anchor->size());
    }
    _relayout();
}

// Height the panel would need for the whole grid. The sum above the grid, padding + 40 + 8 + 1 +
// 8, is repeated in _relayout, and the two must change together.
int EmojiSelectionOverlay::_contentHeight(int panelWidth, bool withScrollBar) const
{
    const int gridTop = kPadding + kSearchHeight + 8 + 1 + 8;
    const int inner = panelWidth - 2 * kPadding - (withScrollBar ? kScrollBarWidth : 0);
    return gridTop + _grid->heightForWidth(inner) + kPadding;
}

void EmojiSelectionOverlay::_relayout()
{
    if (_host)
        setGeometry(_host->rect());
    if (!_anchorRect) {
        _panel->hide();
        update();
        return;
    }
    // The same width formula as in placePanel, needed earlier because the number of rows, and so
    // the height, depends on it.
    const int panelWidth = std::max(0, std::min(kMaxWidth, width() - 2 * kWindowMargin));
    // Measured first without a scroll bar. If that is too tall, the height is taken again for the
    // narrower grid; fewer columns cannot make it shorter, so the decision holds.
    const bool needsScrollBar = _contentHeight(panelWidth, false) > kMaxHeight;
    const QRect geometry = placePanel(size(), *_anchorRect, _contentHeight(panelWidth, needsScrollBar));

    _panel->setGeometry(geometry);
    const int inner = geometry.width() - 2 * kPadding;
    _search->setGeometry(kPadding, kPadding, inner, kSearchHeight);
    const int dividerY = kPadding + kSearchHeight + 8;
    _divider->setGeometry(0, dividerY, geometry.width(), 1);
    const int gridTop = dividerY + 1 + 8;
    _scroll->setGeometry(kPadding, gridTop, inner, std::max(0, geometry.height() - gridTop - kPadding));
    // Forced on or off instead of left to Qt, so that the visible bar matches the width subtracted
    // for it below.
    _scroll->setVerticalScrollBarPolicy(needsScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int gridWidth = inner - (needsScrollBar ? kScrollBarWidth : 0);
    _grid->resize(gridWidth, _grid->heightForWidth(gridWidth));
    _panel->show();
    update();
}

void EmojiSelectionOverlay::_onSearchChanged()
{
    _query = _search->text().toLower();
    _filtered = EmojiData::search(_query);
    // The grid gets its new list before _relayout, which asks it for its height.
    _grid->setEmojis(shownEmojis());
    _scroll->verticalScrollBar()->setValue(0);
    _relayout();
}

void EmojiSelectionOverlay::_applyTheme()
{
    const QPalette pal = QApplication::palette(this);
    const CustomColors colors = customColors();
    _search->setStyleSheet(StyleSheets::outlinedField(QStringLiteral("QLineEdit"), StyleSheets::themedFieldColours(pal),
                                                      8, QMargins(6, 0, 8, 0)));
    _searchIcon->setIcon(searchIcon(colors.textSecondary));
    _divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(withAlpha(colors.iconColor, 0.25))));
    _scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       "QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 28px;"
                       " margin: 2px 2px 2px 2px; }"
                       "QScrollBar::handle:vertical:hover { background: %3; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(kScrollBarWidth)
            .arg(css(withAlpha(colors.textSecondary, 0.35)), css(withAlpha(colors.textSecondary, 0.6))));
    update();
}

bool EmojiSelectionOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The host already has its new size when this event arrives. The event is not consumed, so the
    // host handles it as usual.
    if (watched == _host && event->type() == QEvent::Resize)
        updatePosition();
    return QWidget::eventFilter(watched, event);
}

void EmojiSelectionOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    raise();
    updatePosition();
    // Who has the focus must be noted before the search field takes it below. A widget inside the
    // picker is not noted, as returning the focus to it would be pointless.
    QWidget *focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused))
        _previousFocus = focused;
    _search->setFocus(Qt::PopupFocusReason);
}

void EmojiSelectionOverlay::paintEvent(QPaintEvent *)
{
    if (!_panel->isVisibleTo(this))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(_panel->geometry());

    // A soft shadow for a panel raised a little above the window (elevation 4).
    painter.setPen(Qt::NoPen);
    // Eight larger and larger rounded rectangles, each shifted 2 down. The alpha falls from 8 at
    // step 1 to 4 at step 8, and the overlap makes the shadow darkest near the panel.
    for (int step = 1; step <= 8; ++step) {
        const qreal spread = step;
        painter.setBrush(QColor(0, 0, 0, 7 - std::min(6, step / 2 + 1) + 2));
        painter.drawRoundedRect(panel.adjusted(-spread, -spread + 2, spread, spread + 2), kRadius + spread,
                                kRadius + spread);
    }
    // The opaque part of the drawing comes last, over the shadow layers that also lie beneath the
    // panel.
    painter.setBrush(customColors().containerColor2);
    QColor edge = palette().color(QPalette::Text);
    edge.setAlphaF(0.08f);
    painter.setPen(QPen(edge, 1));
    // Moved in by half a pixel so that the outline, 1 wide, covers whole pixels.
    painter.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void EmojiSelectionOverlay::keyPressEvent(QKeyEvent *event)
{
    // The search field has the focus, but a key it leaves unhandled travels up through its parents
    // and arrives here.
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EmojiSelectionOverlay::mousePressEvent(QMouseEvent *event)
{
    // Presses inside the panel that no child took stop here; the rest of the layer closes.
    if (_panel->isVisibleTo(this) && _panel->geometry().contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    // An accepted press does not travel on to the host below.
    event->accept();
    emit closeRequested();
}
