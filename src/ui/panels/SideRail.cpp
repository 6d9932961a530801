#include "SideRail.h"

SideRail::SideRail(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sideRail"));
    // 60 wide plus 8 of space on the left.
    setFixedWidth(68);
    setContentsMargins(8, 0, 0, 8);
}
