#include "WorkspacePanel.h"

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
