#include "EditorTitleButton.h"

#include <QLabel>
#include <QToolButton>

QToolButton *EditorTitleButton::make(QWidget *parent, const QString &objectName, const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void EditorTitleButton::styleTitle(QLabel *title)
{
    title->setObjectName(QStringLiteral("editorTitle"));
    QFont font = title->font();
    font.setPixelSize(16);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}
