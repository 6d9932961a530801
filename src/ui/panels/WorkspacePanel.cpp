#include "WorkspacePanel.h"

#include "panels/BoardPanel.h"
#include "panels/SideRail.h"
#include "storage/FileManager.h"
#include "theme/CustomColors.h"
#include "util/ServiceLocator.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

WorkspacePanel::WorkspacePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workspacePanel"));
    setFixedWidth(int(_panelWidth));
    serviceLocator().registerInstance<WorkspacePanel>(this);
}

WorkspacePanel::~WorkspacePanel()
{
    serviceLocator().unregister<WorkspacePanel>(this);
}

void WorkspacePanel::loadWorkSpaceFolders(const QString &folder)
{
    _currentWorkspace = folder;
    FileManager::instance().setOpenWorkspace(folder);
    emit workspaceChanged();
}

void WorkspacePanel::emptyWorkSpaceFolders()
{
    _currentWorkspace.clear();
    FileManager::instance().setOpenWorkspace({});
    if (auto *buttons = serviceLocator().get<SideRailButtonList>())
        buttons->setActiveIndex(std::nullopt);
    emit workspaceChanged();
}

void WorkspacePanel::reloadWorkSpace()
{
    if (!_currentWorkspace.isEmpty())
        emit reloaded();
}

void WorkspacePanel::toogleBoardPanel()
{
    if (auto *board = serviceLocator().get<BoardPanel>())
        board->toggle();
    update();
}

void WorkspacePanel::handleDragStart()
{
    update();
}

void WorkspacePanel::handleDragUpdate(double dx)
{
    _panelWidth = std::clamp(_panelWidth + dx, kMinimumWidth, kMaximumWidth);
    setFixedWidth(qRound(_panelWidth));
}

void WorkspacePanel::handleDragEnd()
{
    update();
}

void WorkspacePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect(), 8, 8);
    painter.fillPath(shape, customColors().containerColor);
}
