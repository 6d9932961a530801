#include "SideRail.h"

#include "ui/panels/WorkspaceButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

BottomButtonList::BottomButtonList(QWidget *parent)
    : QWidget(parent), _settings(new SideRailIconButton(QStringLiteral("rail_settings"), kIconSize, this))
{
    setObjectName(QStringLiteral("bottomButtonList"));
    _settings->setObjectName(QStringLiteral("settingsButton"));
    _settings->setToolTip(QStringLiteral("Settings"));
    _settings->setAccessibleName(QStringLiteral("Settings"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(SideRail::kLeftSpace, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_settings, 0, Qt::AlignHCenter);
    connect(_settings, &QAbstractButton::clicked, this, &BottomButtonList::settingsRequested);
}

SideRail::SideRail(WorkspaceRegistry &workspaces, QWidget *parent)
    : QWidget(parent), _list(new SideRailButtonList(workspaces, this)), _bottom(new BottomButtonList(this))
{
    setObjectName(QStringLiteral("sideRail"));
    // The rail's left space belongs to its children, so the active marker can stand in it.
    setFixedWidth(kLeftSpace + kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, kBottomSpace);
    column->setSpacing(0);
    column->addWidget(_list, 1);
    column->addWidget(_bottom);
    connect(_bottom, &BottomButtonList::settingsRequested, this, &SideRail::settingsRequested);
}
