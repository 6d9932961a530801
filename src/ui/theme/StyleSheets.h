#pragma once

#include <QColor>
#include <QMargins>
#include <QPalette>
#include <QString>

// The style-sheet fragments the program's widgets build from theme colours, in one place, so
// that every widget writes colours and shared pieces the same way.
namespace StyleSheets {
// A colour as a style-sheet value with its alpha: "rgba(r, g, b, a)".
QString css(const QColor &colour);
// The colour with its alpha replaced by alpha (0 to 1).
QColor withAlpha(QColor colour, double alpha);
// "selector { background-color: colour; }".
QString fill(const QString &selector, const QColor &colour);

// The colours of an outlined text field.
struct FieldColours {
    QColor text;
    QColor outline;      // at rest
    QColor hoverOutline; // under the pointer
    QColor accent;       // focus ring and selection
    QColor selectedText;
    QColor error; // outline while the field's hasError property is true; none when invalid
};
// The field colours of the theme: the palette's text and highlight, an outline of the secondary
// text colour, and error (none: the field never shows an error).
FieldColours themedFieldColours(const QPalette &palette, const QColor &error = {});
// An outlined 14 px text field with rounded corners: a 1 px outline, and a 2 px ring in the
// accent colour while focused, its padding one pixel smaller so the text does not move.
QString outlinedField(const QString &selector, const FieldColours &colours, int radius, const QMargins &padding);
} // namespace StyleSheets
