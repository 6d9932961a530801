/*
 * Builds style-sheet text from colours and sizes. Colours pass through css, so they are written in
 * one form, and outlinedField joins the rules for a field's states from a FieldColours, which
 * themedFieldColours can fill from the palette and the applied theme.
 */
#include "StyleSheets.h"

#include "ui/theme/CustomColors.h"

namespace StyleSheets {
QString css(const QColor &colour)
{
    const QColor c = colour.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QString fill(const QString &selector, const QColor &colour)
{
    return QStringLiteral("%1 { background-color: %2; }").arg(selector, css(colour));
}

FieldColours themedFieldColours(const QPalette &palette, const QColor &error)
{
    const CustomColors colors = customColors();
    // Filled by position in the order of FieldColours. The outline at rest is the hover colour
    // with its alpha set to 0.6.
    return {palette.color(QPalette::Text),      withAlpha(colors.textSecondary, 0.6),
            colors.textSecondary,               palette.color(QPalette::Highlight),
            palette.color(QPalette::HighlightedText), error};
}

namespace {
QString paddingOf(const QMargins &m)
{
    // Style sheets list top, right, bottom, left, whereas QMargins is built from left, top, right,
    // bottom.
    return QStringLiteral("%1px %2px %3px %4px").arg(m.top()).arg(m.right()).arg(m.bottom()).arg(m.left());
}
} // namespace

QString outlinedField(const QString &selector, const FieldColours &c, int radius, const QMargins &padding)
{
    // Border plus padding stays the same: 1 + 8 at rest equals 2 + 7 in focus. A padding of 0
    // cannot shrink, so that side does shift by a pixel.
    const QMargins focused(qMax(0, padding.left() - 1), qMax(0, padding.top() - 1), qMax(0, padding.right() - 1),
                           qMax(0, padding.bottom() - 1));
    // Each arg call fills the lowest markers left, so the calls must follow the numbering: %1 to
    // %3, then %4, then %5 to %9.
    return QStringLiteral("%1 { background: transparent; color: %2; border: 1px solid %3; border-radius: %4px;"
                          " padding: %5; font-size: 14px; selection-background-color: %6; selection-color: %7; }\n"
                          "%1:hover { border-color: %8; }\n"
                          "%1:focus { border: 2px solid %6; padding: %9; }\n")
               .arg(selector, css(c.text), css(c.outline))
               .arg(radius)
               .arg(paddingOf(padding), css(c.accent), css(c.selectedText), css(c.hoverOutline), paddingOf(focused)) +
           (c.error.isValid()
                ? QStringLiteral("%1[hasError=\"true\"] { border-color: %2; }\n").arg(selector, css(c.error))
                : QString());
}
} // namespace StyleSheets
