#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <optional>

class QColorDialog;
class QLineEdit;

// One colour of the theme editor: its label above a 30 x 30 swatch and an "ARGB" text field.
// The field shows the colour as "#aarrggbb"; typing exactly "#" and eight hexadecimal digits
// (either case) chooses that colour and the text is rewritten in lower case. Any other text
// changes nothing: the field is outlined in the error colour while it holds such text, and
// gets the colour's text back when editing ends. A click on the swatch opens a colour picker
// whose every move chooses the colour; its "Cancel" chooses the colour it opened with again,
// "OK" keeps the last one.
//
// Children by object name: "colorLabel", "colorSwatch", "argbField", and while open
// "colorPickerDialog".
class ThemeColorRow : public QWidget {
    Q_OBJECT
public:
    ThemeColorRow(const QString &label, const QColor &color, QWidget *parent = nullptr);
    ~ThemeColorRow() override;

    QColor color() const { return _color; }
    // Shows the colour in the swatch and the field, without emitting colorChosen.
    void setColor(const QColor &color);
    QLineEdit *field() const { return _field; }

    // "#" followed by the 32-bit ARGB value in lower-case hexadecimal, eight digits.
    static QString argbText(const QColor &color);
    // The colour of a "#AARRGGBB" text; none for any other text.
    static std::optional<QColor> parseArgb(const QString &text);

    // Opens the colour picker (as a click on the swatch does).
    void openPicker();

signals:
    // Fires when the user chooses a colour by text or picker.
    void colorChosen(const QColor &color);

private:
    void _onTextEdited(const QString &text);
    void _setFieldError(bool hasError);
    void _applyStyle();

    QColor _color;
    QWidget *_swatch;
    QLineEdit *_field;
    QPointer<QColorDialog> _picker;
};
