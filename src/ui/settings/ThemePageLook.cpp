/*
 * Supplies the colours, fonts, buttons and dividers that the page's widgets are built from.
 * iconButton just records an icon name and a role as properties; tintIcons later finds such
 * buttons and draws their pictures. It therefore has to run after new buttons are added and again
 * after each change of theme.
 */
#include "ThemePageLook.h"

#include "ui/theme/CustomColors.h"
#include "ui/theme/CustomIcons.h"
#include "core/theme/ThemeService.h"
#include "core/util/ServiceLocator.h"

#include <QApplication>
#include <QFrame>
#include <QToolButton>

namespace ThemePageLook {

namespace {
constexpr int kIconSize = 18;

// "success" and "error" come from the given theme, "onPrimary" from the application's palette. Any
// other role, an empty one included, falls back to the custom icon colour.
QColor roleColor(const QString &role, const ThemeModel &theme)
{
    if (role == u"success")
        return theme.success;
    if (role == u"error")
        return theme.error;
    if (role == u"onPrimary")
        return QApplication::palette().color(QPalette::HighlightedText);
    return customColors().iconColor;
}
} // namespace

ThemeModel appliedTheme()
{
    // Without a registered service the built-in dark model is used, so painting code needs no
    // check of its own.
    if (ThemeService *themes = serviceLocator().get<ThemeService>())
        return themes->currentTheme();
    return ThemeModel::dark();
}

QFont sizedFont(QFont font, int pixelSize, QFont::Weight weight)
{
    // font is the caller's copy, so family and other settings are kept and the source font stays
    // unchanged.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QToolButton *iconButton(const QString &icon, const QString &role, const QString &tip, const QString &objectName,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setProperty("iconName", icon);
    button->setProperty("iconRole", role);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(kIconSize, kIconSize));
    return button;
}

void tintIcons(QWidget *root, const ThemeModel &theme)
{
    for (QToolButton *button : root->findChildren<QToolButton *>()) {
        // findChildren searches all levels and also returns tool buttons not made by iconButton;
        // those have no "iconName" and keep their own icon.
        if (!button->property("iconName").isValid())
            continue;
        const QString path = QStringLiteral(":/assets/icons/%1.svg").arg(button->property("iconName").toString());
        // Rendered for the button's own pixel ratio, so the picture stays sharp on a dense screen.
        button->setIcon(QIcon(CustomIcons::renderTinted(
            path, kIconSize, roleColor(button->property("iconRole").toString(), theme), button->devicePixelRatioF())));
    }
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setProperty("themeRole", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

} // namespace ThemePageLook
