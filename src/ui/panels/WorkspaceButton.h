#pragma once

#include "core/storage/WorkspaceRegistry.h"

#include <QAbstractButton>
#include <QImage>

class QTimer;
class SideRailButtonList;

// A round 48 px workspace button on the side rail: the workspace's picture clipped to a circle,
// or its initials, on the theme's button background. The active one has a marker bar at its
// left. A click opens the workspace; a right click or a long press opens its menu.
//
// The widget spans the rail's whole width, its left space included, so the marker can stand
// in that space; only the circle takes clicks.
class WorkspaceButton : public QAbstractButton {
    Q_OBJECT
public:
    WorkspaceButton(const WorkspaceEntry &entry, SideRailButtonList *list, QWidget *parent = nullptr);

    static constexpr int kDiameter = 48;
    // Where the circle stands: 8 px of rail space, then centred in the 60 px rail.
    static constexpr int kCircleLeft = 8 + (60 - kDiameter) / 2;
    static constexpr int kLongPressMs = 500;

    const WorkspaceEntry &entry() const { return _entry; }
    QString folder() const { return _entry.folder; }
    QString name() const { return _entry.name; }
    int index() const { return _entry.index; }

    bool isActive() const { return _active; }
    void setActive(bool active);
    // Whether the face shows the workspace picture (false: the initials).
    bool showsPicture() const { return !_picture.isNull(); }
    // The initials shown when there is no picture.
    QString initialsText() const;

    // The circle and the marker bar, in the widget's coordinates.
    QRect circleRect() const { return QRect(kCircleLeft, 0, kDiameter, kDiameter); }
    static QRectF markerRect(const QRect &circle);

    // Opens the workspace in the panels and marks this button.
    void loadWorkSpaceContent();
    void renameWorkSpace(const QString &newName);
    void deleteWorkspace();
    // Shows the workspace's menu at a global position.
    void showMenu(const QPoint &globalPosition);

    QSize sizeHint() const override { return {kCircleLeft + kDiameter + 6, kDiameter}; }

protected:
    bool hitButton(const QPoint &position) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void _loadPicture();
    void _setHovered(bool hovered);
    void _onLongPress();

    WorkspaceEntry _entry;
    SideRailButtonList *_list;
    bool _active = false;
    bool _hovered = false;
    // Focus reached with the keyboard shows like a hover; focus given with the window does not.
    bool _keyboardFocus = false;
    QImage _picture;
    QTimer *_longPress;
};

// A round icon button of the side rail (the add button, the settings button): a tinted icon
// with a circular highlight under the pointer.
class SideRailIconButton : public QAbstractButton {
    Q_OBJECT
public:
    SideRailIconButton(const QString &iconName, int iconSize, QWidget *parent = nullptr);

    QString iconName() const { return _iconName; }
    int iconPixelSize() const { return _iconSize; }

    // An icon button keeps 8 px of room around its icon.
    QSize sizeHint() const override { return {_iconSize + 16, _iconSize + 16}; }

protected:
    bool hitButton(const QPoint &position) const override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString _iconName;
    int _iconSize;
    bool _hovered = false;
    bool _keyboardFocus = false;
};

// The plus button under the last workspace: asks whether to make a new workspace or import a
// folder.
class AddWorkspaceButton : public SideRailIconButton {
    Q_OBJECT
public:
    AddWorkspaceButton(SideRailButtonList *list, QWidget *parent = nullptr);

    static constexpr int kIconSize = 32;

    // Makes a workspace of that name in the application folder and opens it.
    void addNewWorkspace(const QString &name);

private:
    SideRailButtonList *_list;
};
