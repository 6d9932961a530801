#include "SideRail.h"

#include "util/ServiceLocator.h"

#include <QVBoxLayout>

SideRailButtonList::SideRailButtonList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sideRailButtonList"));
    serviceLocator().registerInstance<SideRailButtonList>(this);
}

SideRailButtonList::~SideRailButtonList()
{
    serviceLocator().unregister<SideRailButtonList>(this);
}

void SideRailButtonList::setActiveIndex(std::optional<int> index)
{
    _activeIndex = index;
    update();
}

void SideRailButtonList::rebuild()
{
    update();
}

SideRail::SideRail(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sideRail"));
    // 60 wide plus 8 of space on the left.
    setFixedWidth(68);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 0, 8);
    column->addWidget(new SideRailButtonList(this), 1);
}
