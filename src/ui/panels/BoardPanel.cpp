#include "BoardPanel.h"

BoardPanel::BoardPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("boardPanel"));
    setFixedWidth(0);
}
