#include "ContentPanel.h"

#include "util/ServiceLocator.h"

ContentPanel::ContentPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("contentPanel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    serviceLocator().registerInstance<ContentPanel>(this);
}

ContentPanel::~ContentPanel()
{
    serviceLocator().unregister<ContentPanel>(this);
}

FileType ContentPanel::effectiveFileType() const
{
    return _forcedFileType.value_or(FileTypeExtension::fromPath(_currentFile));
}

void ContentPanel::loadContent(const QString &file)
{
    _currentFile = file;
    _forcedFileType.reset();
    emit contentChanged();
}

void ContentPanel::loadContentAs(const QString &file, FileType type)
{
    _currentFile = file;
    _forcedFileType = type;
    emit contentChanged();
}

void ContentPanel::clearContent()
{
    _currentFile.clear();
    _forcedFileType.reset();
    emit contentChanged();
}
