/*
 * Keeps one colour in step between a painted swatch, a text field and a colour dialog. All three
 * work on _color, and setColor is the one place that changes it after construction, refreshing
 * field and swatch without a signal. The handlers for typing and for the dialog call setColor
 * first and emit colorChosen afterwards, so a receiver that asks for color() gets the new value.
 * Text that cannot be parsed does not reach _color.
 */
#include "ThemeColorRow.h"

#include "ui/settings/ThemePageLook.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/StyleSheets.h"
#include "core/theme/ThemeModel.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

namespace {
constexpr int kSwatchSize = 30;
using ThemePageLook::appliedTheme;
using ThemePageLook::kCornerRadius;

// The square that shows the colour and opens the picker when clicked. Transparency shows over
// a checkerboard so a half-transparent colour reads as such.
class ColorSwatch : public QAbstractButton {
public:
    // Keeps a pointer to the row's colour instead of a copy, so the row just has to call update()
    // after a change. The colour must stay valid for as long as the swatch can be painted.
    ColorSwatch(const QColor *color, QWidget *parent) : QAbstractButton(parent), _color(color)
    {
        setObjectName(QStringLiteral("colorSwatch"));
        setFixedSize(kSwatchSize, kSwatchSize);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Pick a colour"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
        painter.save();
        painter.setClipPath(shape);
        // An opaque colour would hide the checkerboard completely, so it is drawn just for alpha
        // below 255.
        if (_color->alpha() < 255) {
            // Cells of 5 px give 6 x 6 squares. At (5, 0) the sum 5 / 5 = 1 is odd and grey; at
            // (5, 5) 10 / 5 = 2 is even and white.
            const int cell = 5;
            for (int y = 0; y < height(); y += cell)
                for (int x = 0; x < width(); x += cell)
                    painter.fillRect(x, y, cell, cell, ((x + y) / cell) % 2 ? Qt::lightGray : Qt::white);
        }
        painter.fillRect(rect(), *_color);
        painter.restore();
        painter.setPen(QPen(appliedTheme().surfaceVariant, 1));
        painter.drawPath(shape);
    }

private:
    const QColor *_color;
};
} // namespace

ThemeColorRow::ThemeColorRow(const QString &label, const QColor &color, QWidget *parent)
    : QWidget(parent), _color(color)
{
    setObjectName(QStringLiteral("colorRow"));
    auto *title = new QLabel(label, this);
    title->setObjectName(QStringLiteral("colorLabel"));

    // The swatch gets the address of the member, not of the color parameter, which may be gone
    // after construction.
    _swatch = new ColorSwatch(&_color, this);
    _field = new QLineEdit(argbText(color), this);
    _field->setObjectName(QStringLiteral("argbField"));
    _field->setPlaceholderText(QStringLiteral("#AARRGGBB"));
    _field->setAccessibleName(QStringLiteral("ARGB"));
    _field->setToolTip(QStringLiteral("ARGB"));
    // Leaves room beyond the nine characters of a valid text: a pasted text of eleven is kept
    // whole and rejected, where a limit of nine would cut it down to a colour nobody entered.
    _field->setMaxLength(16);
    auto *caption = new QLabel(QStringLiteral("ARGB"), this);
    caption->setProperty("themeRole", QStringLiteral("secondaryText"));

    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(_swatch);
    line->addWidget(caption);
    line->addWidget(_field, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    column->addWidget(title);
    column->addLayout(line);

    // textEdited fires for the user's edits but not for setText, so the rewrite in setColor does
    // not come back here as another choice.
    connect(_field, &QLineEdit::textEdited, this, &ThemeColorRow::_onTextEdited);
    // Text left unusable gives way to the colour it could not replace.
    connect(_field, &QLineEdit::editingFinished, this, [this] {
        if (!parseArgb(_field->text()))
            setColor(_color);
    });
    // The member is declared as a plain QWidget; the cast holds because a ColorSwatch was assigned
    // to it above.
    connect(static_cast<QAbstractButton *>(_swatch), &QAbstractButton::clicked, this, &ThemeColorRow::openPicker);
    AppTheme::follow(this, [this] { _applyStyle(); });
    _applyStyle();
}

ThemeColorRow::~ThemeColorRow()
{
    // A picker left open would otherwise outlive the row it edits.
    if (_picker) {
        // The dialog's parent is the window, so it is not deleted with the row. Cutting the
        // connections first keeps its signals from reaching a row being destroyed.
        disconnect(_picker, nullptr, this, nullptr);
        _picker->deleteLater();
    }
}

QString ThemeColorRow::argbText(const QColor &color)
{
    // Padding with zeros to eight digits keeps the text parseable: a value of 0xff becomes
    // "#000000ff".
    return QStringLiteral("#%1").arg(colorToArgb(color), 8, 16, QLatin1Char('0'));
}

std::optional<QColor> ThemeColorRow::parseArgb(const QString &text)
{
    // Exactly "#" and eight digits: number parsing alone would also take "0x", signs and blanks.
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{8}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // Eight hexadecimal digits always fit 32 bits, so after the match above the conversion needs
    // no error check.
    const quint32 value = text.mid(1).toUInt(nullptr, 16);
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores:
    // "#80ff0000" becomes red with alpha 128.
    return QColor::fromRgba(value);
}

void ThemeColorRow::setColor(const QColor &color)
{
    _color = color;
    const QString text = argbText(color);
    // setText moves the cursor to the end and clears the undo history, so it is skipped when the
    // text already matches.
    if (_field->text() != text)
        _field->setText(text);
    _setFieldError(false);
    _swatch->update();
}

void ThemeColorRow::_onTextEdited(const QString &text)
{
    const std::optional<QColor> parsed = parseArgb(text);
    if (!parsed) {
        // An empty field is not marked as an error, but the colour stays as it was; a partial text
        // such as "#ff00" is marked.
        _setFieldError(!text.isEmpty());
        return;
    }
    setColor(*parsed);
    emit colorChosen(*parsed);
}

void ThemeColorRow::_setFieldError(bool hasError)
{
    // Returns early while the state stays the same, so the style is not worked out again at each
    // keystroke.
    if (_field->property("hasError").toBool() == hasError)
        return;
    _field->setProperty("hasError", hasError);
    // A style sheet rule that tests a property is not evaluated again when the property changes;
    // unpolish and polish force it.
    _field->style()->unpolish(_field);
    _field->style()->polish(_field);
}

void ThemeColorRow::_applyStyle()
{
    _field->setStyleSheet(StyleSheets::outlinedField(QStringLiteral("QLineEdit"),
                                                     StyleSheets::themedFieldColours(palette(), appliedTheme().error),
                                                     kCornerRadius, QMargins(10, 6, 10, 6)));
    _swatch->update();
}

void ThemeColorRow::openPicker()
{
    // One dialog per row at a time. The QPointer turns null once the closed dialog has been
    // deleted, which lets the next click open a new one.
    if (_picker)
        return;
    // A copy, because _color follows the dialog's every move while "Cancel" needs the starting
    // colour.
    const QColor opening = _color;
    _picker = new QColorDialog(opening, window());
    _picker->setObjectName(QStringLiteral("colorPickerDialog"));
    _picker->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
    _picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(_picker, &QColorDialog::currentColorChanged, this, [this](const QColor &color) {
        // Compares ARGB values because QColor's own equality also depends on the colour model: the
        // same red given as HSV would count as different.
        if (!color.isValid() || colorToArgb(color) == colorToArgb(_color))
            return;
        setColor(color);
        emit colorChosen(color);
    });
    connect(_picker, &QDialog::rejected, this, [this, opening] {
        // Must be worked out before setColor, which overwrites _color; a cancel without any change
        // then emits nothing.
        const bool changed = colorToArgb(opening) != colorToArgb(_color);
        setColor(opening);
        if (changed)
            emit colorChosen(opening);
    });
    // Returns at once, so the choices arrive through the connections made above.
    _picker->open();
}
