/*
 * Converts a theme between its in-memory fields and JSON, and supplies the two built-in themes.
 * One table pairs each colour's JSON key with a pointer to its field; writing, reading, lookup by
 * key and comparison all go through it, so a colour is treated alike in each. The name, the dark
 * flag and the background image path are handled by hand beside those loops. Reading checks a
 * value before converting it and throws at the first bad one, so a caller gets a complete model or
 * none.
 */
#include "ThemeModel.h"

#include <array>
#include <cmath>

namespace {
using ColorField = QColor ThemeModel::*;

// Ties a JSON key to a pointer to member, which works on whichever ThemeModel it is applied to
// (model.*slot.field). A colour field without an entry in the table would be neither saved, loaded
// nor compared.
struct ColorSlot {
    const char *key;
    ColorField field;
};

// Every colour field in stored order; backgroundImagePath sits between "background" and "surface".
constexpr std::array<ColorSlot, 16> colorSlots{{
    {"primary", &ThemeModel::primary},
    {"background", &ThemeModel::background},
    {"surface", &ThemeModel::surface},
    {"surfaceVariant", &ThemeModel::surfaceVariant},
    {"textPrimary", &ThemeModel::textPrimary},
    {"textSecondary", &ThemeModel::textSecondary},
    {"textDisabled", &ThemeModel::textDisabled},
    {"iconColor", &ThemeModel::iconColor},
    {"containerColor", &ThemeModel::containerColor},
    {"containerColor1", &ThemeModel::containerColor1},
    {"containerColor2", &ThemeModel::containerColor2},
    {"buttonBackgroundColor", &ThemeModel::buttonBackgroundColor},
    {"error", &ThemeModel::error},
    {"success", &ThemeModel::success},
    {"warning", &ThemeModel::warning},
    {"info", &ThemeModel::info},
}};

// Matches the whole key, case included: "Primary" finds nothing. The result points into the
// constant table, so it stays valid for the whole run.
const ColorSlot *slotOf(const QString &key)
{
    for (const ColorSlot &slot : colorSlots)
        if (key == QLatin1String(slot.key))
            return &slot;
    return nullptr;
}

QColor readColor(const OrderedJson &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end())
        throw NimbrelError(QStringLiteral("Missing \"%1\" in theme").arg(QLatin1String(key)));
    // A whole number written as 1.0 is a floating-point value in JSON and is refused too.
    if (!it->is_number_integer())
        throw NimbrelError(QStringLiteral("\"%1\" must be an integer colour").arg(QLatin1String(key)));
    // Negative values and values above 32 bits hold no ARGB colour.
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() > 0xFFFFFFFFull : it->get<std::int64_t>() < 0)
        throw NimbrelError(QStringLiteral("\"%1\" is not a 32-bit ARGB colour").arg(QLatin1String(key)));
    // fromRgba keeps the alpha byte, so 0xD7FFFFFF stays translucent; the QColor constructor
    // taking a QRgb would make it opaque.
    return QColor::fromRgba(QRgb(it->get<std::uint64_t>()));
}

bool readBool(const OrderedJson &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end())
        throw NimbrelError(QStringLiteral("Missing \"%1\" in theme").arg(QLatin1String(key)));
    if (!it->is_boolean())
        throw NimbrelError(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
    return it->get<bool>();
}

QColor argb(quint32 value) { return QColor::fromRgba(QRgb(value)); }
} // namespace

quint32 colorToArgb(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // A channel of 0.5 gives 127.5 and rounds to 128 (0x80). The mask keeps a result inside its
    // own eight bits, so it cannot spill into the neighbouring channel.
    const auto channel = [](float value) { return quint32(std::lround(double(value) * 255.0)) & 0xFFu; };
    return channel(rgb.alphaF()) << 24 | channel(rgb.redF()) << 16 | channel(rgb.greenF()) << 8 | channel(rgb.blueF());
}

OrderedJson ThemeModel::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["name"] = toStdString(name);
    json["isDark"] = isDark;
    // Keys are stored in the order of assignment, so the table's order is also the order in the
    // file.
    for (const ColorSlot &slot : colorSlots) {
        json[slot.key] = colorToArgb(this->*slot.field);
        // The member pointer identifies the slot after which the path belongs. A theme without a
        // picture gets an explicit null, so the object has all nineteen keys either way.
        if (slot.field == &ThemeModel::background)
            json["backgroundImagePath"] =
                backgroundImagePath ? OrderedJson(toStdString(*backgroundImagePath)) : OrderedJson(nullptr);
    }
    return json;
}

QByteArray ThemeModel::toJsonString() const { return dumpCompactJson(toJson()); }

// Keys the model does not know are ignored, and so are lost when the theme is saved again.
ThemeModel ThemeModel::fromJson(const OrderedJson &json)
{
    if (!json.is_object())
        throw NimbrelError(QStringLiteral("A theme must be a JSON object"));
    ThemeModel model;
    model.name = requiredString(json, "name");
    model.isDark = readBool(json, "isDark");
    for (const ColorSlot &slot : colorSlots)
        model.*slot.field = readColor(json, slot.key);
    auto path = json.find("backgroundImagePath");
    // Missing and null both leave the optional unset, while an empty string still counts as a path
    // being present.
    if (path != json.end() && !path->is_null()) {
        if (!path->is_string())
            throw NimbrelError(QStringLiteral("\"backgroundImagePath\" must be text or null"));
        model.backgroundImagePath = toQString(path->get<std::string>());
    }
    return model;
}

ThemeModel ThemeModel::fromJsonString(const QByteArray &text) { return fromJson(parseJson(text)); }

ThemeModel ThemeModel::dark()
{
    ThemeModel m;
    // ThemeService uses the name as the folder name and asks for "Dark" by this exact text as its
    // fallback, so the two must change together.
    m.name = QStringLiteral("Dark");
    m.isDark = true;
    m.primary = argb(0xFF9F9F9F);
    m.background = argb(0xFF191919);
    m.surface = argb(0xFF60648D);
    m.surfaceVariant = argb(0xFF24283B);
    m.textPrimary = argb(0xFFF3EFF3);
    m.textSecondary = argb(0xFF959595);
    m.textDisabled = argb(0xFF565F89);
    m.iconColor = argb(0xFFA2A2A2);
    m.containerColor = argb(0xFF252525);
    m.containerColor1 = argb(0xFF2E2E2E);
    m.containerColor2 = argb(0xFF323232);
    m.buttonBackgroundColor = argb(0xFF595959);
    m.error = argb(0xFFF7768E);
    m.success = argb(0xFF9ECE6A);
    m.warning = argb(0xFFE0AF68);
    m.info = argb(0xFF7AA2F7);
    return m;
}

ThemeModel ThemeModel::light()
{
    ThemeModel m;
    m.name = QStringLiteral("Light");
    m.isDark = false;
    m.primary = argb(0xFF838383);
    m.background = argb(0xFFF2F2F2);
    m.surface = argb(0xFFB3B0B0);
    m.surfaceVariant = argb(0xFFF0F0F0);
    m.textPrimary = argb(0xFF1A1A1A);
    m.textSecondary = argb(0xFF6F6F6F);
    m.textDisabled = argb(0xFF999999);
    m.iconColor = argb(0xFFAAAAAA);
    m.containerColor = argb(0xFFFFFFFF);
    // Alpha 0xD7 is 215 of 255, about 84% opaque; the other built-in colours are fully opaque.
    m.containerColor1 = argb(0xD7FFFFFF);
    m.containerColor2 = argb(0xFFF2F2F2);
    m.buttonBackgroundColor = argb(0xFFE7E7E7);
    m.error = argb(0xFFF7768E);
    m.success = argb(0xFF9ECE6A);
    m.warning = argb(0xFFE0AF68);
    m.info = argb(0xFF7AA2F7);
    return m;
}

const QStringList &ThemeModel::colorKeys()
{
    // Built once, at the first call; later calls return a reference to the same list.
    static const QStringList keys = [] {
        QStringList list;
        for (const ColorSlot &slot : colorSlots)
            list << QLatin1String(slot.key);
        return list;
    }();
    return keys;
}

QColor ThemeModel::color(const QString &key) const
{
    const ColorSlot *slot = slotOf(key);
    return slot ? this->*slot->field : QColor();
}

ThemeModel ThemeModel::withColor(const QString &key, const QColor &value) const
{
    ThemeModel copy = *this;
    if (const ColorSlot *slot = slotOf(key))
        copy.*slot->field = value;
    return copy;
}

bool ThemeModel::operator==(const ThemeModel &other) const
{
    if (name != other.name || isDark != other.isDark || backgroundImagePath != other.backgroundImagePath)
        return false;
    // QColor's own comparison also looks at the colour model and at finer channel values.
    // Comparing the stored form makes a theme equal to itself after a save and a load.
    for (const ColorSlot &slot : colorSlots)
        if (colorToArgb(this->*slot.field) != colorToArgb(other.*slot.field))
            return false;
    return true;
}
