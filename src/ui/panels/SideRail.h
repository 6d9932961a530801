#pragma once

#include "ui/panels/SideRailButtonList.h"

#include <QWidget>

class SideRailIconButton;
class WorkspaceRegistry;

// The settings button at the foot of the side rail.
//
// Children by object name: "settingsButton".
class BottomButtonList : public QWidget {
    Q_OBJECT
public:
    explicit BottomButtonList(QWidget *parent = nullptr);

    static constexpr int kIconSize = 24;

signals:
    // Fires when the user asks for the settings.
    void settingsRequested();

private:
    SideRailIconButton *_settings;
};

// The narrow strip at the window's left edge: 60 px wide with 8 px of space on its left and
// bottom; workspace buttons above, the settings button below.
class SideRail : public QWidget {
    Q_OBJECT
public:
    explicit SideRail(WorkspaceRegistry &workspaces, QWidget *parent = nullptr);

    static constexpr int kWidth = 60;
    static constexpr int kLeftSpace = 8;
    static constexpr int kBottomSpace = 8;

    SideRailButtonList *buttonList() const { return _list; }
    BottomButtonList *bottomButtons() const { return _bottom; }

signals:
    // Fires when the user asks for the settings; the root view opens them.
    void settingsRequested();

private:
    SideRailButtonList *_list;
    BottomButtonList *_bottom;
};
