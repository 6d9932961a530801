#include "SettingsStyle.h"

#include "core/theme/ThemeModel.h"
#include "core/theme/ThemeService.h"
#include "core/util/ServiceLocator.h"

#include <QLabel>

QLabel *SettingsStyle::label(const QString &text, Style style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    switch (style) {
    case Style::titleLarge:
        font.setPixelSize(22);
        font.setWeight(QFont::Normal);
        break;
    case Style::titleMedium:
        font.setPixelSize(16);
        font.setWeight(QFont::Medium);
        break;
    case Style::bodyMedium:
        font.setPixelSize(14);
        break;
    case Style::bodySmall:
        font.setPixelSize(12);
        // The application's style sheet colours it in the theme's secondary text colour.
        label->setProperty("themeRole", QStringLiteral("secondaryText"));
        break;
    }
    label->setFont(font);
    return label;
}

QColor SettingsStyle::dividerColor()
{
    // The applied theme data draws dividers in the theme's surface variant.
    if (ThemeService *themes = serviceLocator().get<ThemeService>())
        return themes->currentTheme().surfaceVariant;
    return ThemeModel::dark().surfaceVariant;
}
