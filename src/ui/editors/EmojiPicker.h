#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAction;
class QLineEdit;
class QScrollArea;

// The tiles of the emoji picker, left to right in rows that wrap, 8 apart: first the clear
// tile ("×", which stands for no icon), then one tile per emoji. Only the tiles in view are
// painted, so pictures are rendered as they scroll into view.
class EmojiTileGrid : public QWidget {
    Q_OBJECT
public:
    explicit EmojiTileGrid(QWidget *parent = nullptr);

    // The emoji shown after the clear tile.
    void setEmojis(const QStringList &emojis);
    // Every tile's text in order; the first is "" (the clear tile).
    QStringList tiles() const;
    // The highlighted emoji: the clear tile is filled when it is "".
    void setCurrent(const QString &emoji);
    QString current() const { return _current; }

    // The rectangle of tile i (0 is the clear tile) for the grid's current width.
    QRect tileRect(int index) const;
    // The tile under a point, or -1.
    int tileAt(const QPoint &point) const;
    int columnsFor(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    static constexpr int kTileSize = 38;
    static constexpr int kPictureSize = 28;
    static constexpr int kSpacing = 8;

signals:
    // Fires when a tile is clicked: its emoji, or "" for the clear tile.
    void tileClicked(const QString &emoji);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int _leftOffset(int columns) const;
    void _setHovered(int index);

    QStringList _emojis;
    QString _current;
    int _hovered = -1;
    int _pressed = -1;
};

// The floating emoji picker. It covers the whole window (or another host widget) with a
// transparent layer and shows a raised panel next to its anchor: right edge aligned with the
// anchor's, below it when 300 px fit under the anchor and above it otherwise; 350 wide at
// most (never wider than the window less 20) and at most 300 high. The panel holds a search
// field ("Search emojis..."), a divider and the tiles (EmojiTileGrid); typing filters the
// table by name.
//
// The picker never closes itself: its owner removes it in reaction to emojiSelected and
// closeRequested, with deleteLater() (the signals fire from inside the picker's own event
// handlers, so a plain delete there would pull the ground from under them) or hide().
// Create it, then show() it; the anchor is measured when it is shown and again when the host
// is resized. Escape, or a click outside the panel, asks to close; Enter in the search field
// picks the first match. While shown it holds the keyboard focus in its search field and
// gives it back to the previous holder when it is hidden or deleted.
//
// Children by object name: "emojiPanel", "emojiSearchField", "emojiDivider", "emojiScroll",
// "emojiGrid".
class EmojiSelectionOverlay : public QWidget {
    Q_OBJECT
public:
    // anchor: the button that opened the picker. currentEmoji: highlighted ("" highlights the
    // clear tile). emojis: offered while the search field is empty (usually
    // EmojiData::availableEmojis()). host: the widget to cover; the anchor's window by default.
    EmojiSelectionOverlay(QWidget *anchor, const QString &currentEmoji, const QStringList &emojis,
                          QWidget *host = nullptr);
    ~EmojiSelectionOverlay() override;

    // Measures the anchor in the host's coordinates and places the panel; without an anchor
    // that is shown and laid out the panel stays hidden.
    void updatePosition();
    // The anchor's rectangle in host coordinates, once measured.
    std::optional<QRect> anchorRect() const { return _anchorRect; }
    QRect panelGeometry() const;

    // The search text in lower case, and the emoji of the table whose names contain it.
    QString query() const { return _query; }
    QStringList filteredEmojis() const { return _filtered; }
    // The emoji on the tiles after the clear tile.
    QStringList shownEmojis() const;

    // Where the panel goes for a window (host) size, an anchor rectangle and the panel
    // content's natural height.
    static QRect placePanel(const QSize &window, const QRect &anchor, int contentHeight);

    static constexpr int kMaxWidth = 350;
    static constexpr int kMaxHeight = 300;
    static constexpr int kWindowMargin = 10;
    static constexpr int kGap = 5;
    static constexpr int kPadding = 12;
    static constexpr int kRadius = 12;

signals:
    // Fires when a tile is chosen: the emoji, or "" for the clear tile (no icon).
    void emojiSelected(const QString &emoji);
    // Fires on a click outside the panel or on Escape.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void _onSearchChanged();
    void _relayout();
    void _applyTheme();
    int _contentHeight(int panelWidth, bool withScrollBar) const;
    void _restoreFocus();

    QPointer<QWidget> _anchor;
    QPointer<QWidget> _host;
    QPointer<QWidget> _previousFocus;
    QString _current;
    QStringList _emojis;
    QString _query;
    QStringList _filtered;
    std::optional<QRect> _anchorRect;

    QWidget *_panel = nullptr;
    QLineEdit *_search = nullptr;
    QAction *_searchIcon = nullptr;
    QWidget *_divider = nullptr;
    QScrollArea *_scroll = nullptr;
    EmojiTileGrid *_grid = nullptr;
};
