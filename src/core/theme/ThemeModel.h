#pragma once

#include "core/util/Json.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <optional>

// One named theme: nineteen values as stored in its theme.json. A changed theme is a changed
// copy of the value.
struct ThemeModel {
    QString name;
    bool isDark = true;
    QColor primary;
    QColor background;
    // Present (any text) when the theme has a background picture; the stored text is
    // "background_image".
    std::optional<QString> backgroundImagePath;
    QColor surface;
    QColor surfaceVariant;
    QColor textPrimary;
    QColor textSecondary;
    QColor textDisabled;
    QColor iconColor;
    QColor containerColor;
    QColor containerColor1;
    QColor containerColor2;
    QColor buttonBackgroundColor;
    QColor error;
    QColor success;
    QColor warning;
    QColor info;

    // The nineteen keys in field order; colours as 32-bit ARGB integers.
    OrderedJson toJson() const;
    // Compact UTF-8 JSON text, as written to theme.json.
    QByteArray toJsonString() const;
    // Throws NimbrelError naming the key when a required key is missing or a value has the
    // wrong type. "backgroundImagePath" may be missing or null.
    static ThemeModel fromJson(const OrderedJson &json);
    // Throws NimbrelError when the text is not JSON or fromJson refuses it.
    static ThemeModel fromJsonString(const QByteArray &text);

    // The built-in themes, rewritten at every start.
    static ThemeModel dark();
    static ThemeModel light();

    // The colour keys in stored order ("primary", "background", "surface", ...).
    static const QStringList &colorKeys();
    // The colour stored under one of colorKeys(); an invalid QColor for any other key.
    QColor color(const QString &key) const;
    // A copy with the colour of one of colorKeys() replaced; any other key changes nothing.
    ThemeModel withColor(const QString &key, const QColor &value) const;

    // Colours compare by their stored 32-bit value.
    bool operator==(const ThemeModel &other) const;
};

// The stored 32-bit ARGB form of a colour: each channel times 255, rounded.
quint32 colorToArgb(const QColor &color);
