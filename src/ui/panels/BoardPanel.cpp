#include "BoardPanel.h"

#include "panels/ContentPanel.h"
#include "util/ServiceLocator.h"

BoardPanel::BoardPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("boardPanel"));
    setFixedWidth(0);
    serviceLocator().registerInstance<BoardPanel>(this);
}

BoardPanel::~BoardPanel()
{
    serviceLocator().unregister<BoardPanel>(this);
}

void BoardPanel::toggle()
{
    _isVisible = !_isVisible;
    emit boardChanged();
}

void BoardPanel::loadBoardFolders(const QString &folder)
{
    _isVisible = true;
    _boardFolder = folder;
    emit boardChanged();
}

void BoardPanel::emptyBoardFolders()
{
    _isVisible = false;
    _boardFolder.clear();
    if (auto *content = serviceLocator().get<ContentPanel>())
        content->clearContent();
    emit boardChanged();
}
