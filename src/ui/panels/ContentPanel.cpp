#include "ContentPanel.h"

ContentPanel::ContentPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("contentPanel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}
