/*
 * Asks for a file or folder name in a modal card and yields the trimmed name, or nullopt when the
 * dialog is left without one. ask builds the dialog and waits on finishedWith, the signal by which
 * the OK, Cancel and no-result paths deliver their outcome. While the user types, _validateInput
 * keeps _isValid, the error line and the OK button in step, and _submit relies on that flag. With
 * the file-type choice on, the extension is split off at the start and put back on submit, so the
 * field holds only the stem.
 */
#include "FileSystemDialog.h"

#include "core/storage/FileManager.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// Shared by the name field, as its minimum, and the type box, as its fixed height, so that the two
// stand level in one row.
constexpr int kFieldHeight = 40;
constexpr int kTypeBoxWidth = 60;

// The 60 px type drop-down, drawn like the name field beside it: an outline of radius 8, the
// chosen kind's name cut with an ellipsis, and a small chevron. With no kind chosen (a file
// of an unsupported kind) it shows a dash in the hint colour.
class FileTypeBox : public QComboBox {
public:
    explicit FileTypeBox(QWidget *parent) : QComboBox(parent)
    {
        setObjectName(QStringLiteral("fileTypeBox"));
        setFixedSize(kTypeBoxWidth, kFieldHeight);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The combo box's default delegate may ignore the item rules of a style sheet; this one
        // honours the padding, height and radius set in polishPopup.
        setItemDelegate(new QStyledItemDelegate(this));
        setPlaceholderText(QStringLiteral("\u2014"));
        for (FileType type : kChoosableFileTypes)
            addItem(displayName(type), QVariant::fromValue(int(type)));
        setAttribute(Qt::WA_Hover);
    }

    // Styles only the drop-down list, as paintEvent draws the box itself. The colours are written
    // into the style sheet at the time of the call, whereas paintEvent reads them afresh at each
    // paint. Call it after the items are added, since their names set the list's width.
    void polishPopup()
    {
        using StyleSheets::css;
        const CustomColors colors = customColors();
        const QPalette p = palette();
        // Rows under the mouse or selected take containerColor1 only if it is fully opaque,
        // otherwise containerColor2, which is also the border colour.
        setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }\n"
                                     "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
                                     " border-radius: 8px; padding: 4px; outline: 0; }\n"
                                     "QComboBox QAbstractItemView::item { min-height: 28px; padding: 0 10px;"
                                     " border-radius: 6px; }\n"
                                     "QComboBox QAbstractItemView::item:hover,"
                                     " QComboBox QAbstractItemView::item:selected { background: %4; color: %2; }\n")
                          .arg(css(colors.containerColor), css(p.color(QPalette::Text)), css(colors.containerColor2),
                               css(colors.containerColor1.alpha() == 255 ? colors.containerColor1
                                                                          : colors.containerColor2)));
        // The list shows whole names even though the box itself is narrow.
        const QFontMetrics metrics(view()->font());
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
        // The style sheet above uses 30 of the 48 px: 2 x 10 item padding, 2 x 4 list padding and
        // 2 x 1 border. A widest name of 90 px gives a minimum of 138.
        view()->setMinimumWidth(widest + 48);
    }

protected:
    // Replaces the base painting completely, so whatever the box is to show must be drawn here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette p = palette();
        const CustomColors colors = customColors();
        const bool focused = hasFocus();
        // Focus wins over hover: highlight colour when focused, full textSecondary under the
        // mouse, and the same at 60 % opacity otherwise.
        QColor outline = colors.textSecondary;
        if (focused)
            outline = p.color(QPalette::Highlight);
        else if (!underMouse())
            outline.setAlphaF(0.6f);
        const qreal width = focused ? 2.0 : 1.0;
        // A pen is centred on its path, so the frame is inset by half the pen's width to keep the
        // stroke inside the widget: 1 px on each side when focused, 0.5 px otherwise.
        const QRectF frame = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter.setPen(QPen(outline, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 8, 8);

        // Chevron.
        const qreal cx = rect().width() - 12.5;
        const qreal cy = rect().height() / 2.0;
        QPainterPath chevron;
        chevron.moveTo(cx - 3.5, cy - 1.75);
        chevron.lineTo(cx, cy + 1.75);
        chevron.lineTo(cx + 3.5, cy - 1.75);
        painter.setPen(QPen(colors.iconColor, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(chevron);

        // Current kind, cut to the room left of the chevron.
        const bool none = currentIndex() < 0;
        const QString text = none ? placeholderText() : currentText();
        QFont font = this->font();
        font.setPixelSize(13);
        painter.setFont(font);
        // In the 60 px box the text runs from x = 8 to 41, 33 px wide. The chevron is centred at
        // 47.5 and starts at 44, which leaves a 3 px gap.
        const QRect textRect = rect().adjusted(8, 0, -19, 0);
        painter.setPen(none ? p.color(QPalette::PlaceholderText) : p.color(QPalette::Text));
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

    // The outline depends on underMouse(), so entering and leaving both ask for a repaint.
    void enterEvent(QEnterEvent *event) override
    {
        QComboBox::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QComboBox::leaveEvent(event);
        update();
    }
};
} // namespace

FileSystemDialog::FileSystemDialog(QWidget *parent, const QString &title, const std::optional<QString> &hint,
                                   const std::optional<QString> &initialName, bool fileTypeChoice)
    : ModalDialog(parent), _fileTypeChoice(fileTypeChoice)
{
    setObjectName(QStringLiteral("fileSystemDialog"));

    // A file's current extension becomes the drop-down's choice; the field keeps the stem. A
    // leading dot (".gitignore") is part of the name, not an extension. The name keeps its own
    // extension (none, for such a name) until the user picks another kind.
    QString text = initialName.value_or(QString());
    if (_fileTypeChoice && !text.isEmpty()) {
        // Set but empty means "this name has no extension"; unset means "use the chosen kind's
        // default". _submit depends on the difference.
        _ownExtension = QString();
        const qsizetype dot = text.lastIndexOf(u'.');
        // "report.md" has its dot at 6 and splits into "report" and ".md"; "archive.tar.gz" loses
        // only ".gz". ".gitignore" has it at 0 and stays whole.
        if (dot > 0) {
            _selectedType = FileTypeExtension::fromExtension(text.mid(dot));
            _ownExtension = text.mid(dot);
            text = text.left(dot);
        }
    }

    addTitle(title);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(6);
    _field = new QLineEdit(text, card());
    _field->setObjectName(QStringLiteral("nameField"));
    _field->setPlaceholderText(hint.value_or(QStringLiteral("Name")));
    _field->setMinimumHeight(kFieldHeight);
    _field->setStyleSheet(outlinedFieldStyleSheet());
    fieldColumn->addWidget(_field);

    _errorLabel = new QLabel(card());
    _errorLabel->setObjectName(QStringLiteral("errorLabel"));
    _errorLabel->setWordWrap(true);
    // The message can quote the typed name, which must appear as typed and not be read as rich
    // text.
    _errorLabel->setTextFormat(Qt::PlainText);
    QFont small = _errorLabel->font();
    small.setPixelSize(12);
    _errorLabel->setFont(small);
    _errorLabel->setContentsMargins(12, 0, 0, 0);
    _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(StyleSheets::css(errorColor())));
    _errorLabel->hide();
    fieldColumn->addWidget(_errorLabel);
    row->addLayout(fieldColumn, 1);

    if (_fileTypeChoice) {
        auto *box = new FileTypeBox(card());
        box->polishPopup();
        _typeBox = box;
        _typeBox->setToolTip(QStringLiteral("File type"));
        // Aligned to the top so that the box stays beside the field when the error line opens
        // below it.
        row->addWidget(_typeBox, 0, Qt::AlignTop);
        const int index = _typeBox->findData(int(_selectedType));
        // A kind the box does not offer gives index -1, shown as the dash. This has to come before
        // the connect below: otherwise the starting choice would reach the handler and discard the
        // file's own extension.
        _typeBox->setCurrentIndex(index);
        connect(_typeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index < 0)
                return;
            // From here on the chosen kind's default extension applies. Choosing the kind already
            // shown emits no change, so the name's own extension then survives.
            _ownExtension.reset();
            _setSelectedType(FileType(_typeBox->itemData(index).toInt()));
        });
    }
    contentLayout()->addLayout(row);

    auto *cancel = makeTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    _okButton = makeTextButton(QStringLiteral("OK"), QStringLiteral("okButton"));
    addButtonRow({cancel, _okButton});

    connect(cancel, &QPushButton::clicked, this,
            [this] { finish([this] { emit finishedWith(std::nullopt); }); });
    connect(_okButton, &QPushButton::clicked, this, &FileSystemDialog::_submit);
    connect(_field, &QLineEdit::returnPressed, this, &FileSystemDialog::_submit);
    // Connected once _okButton and _errorLabel exist, since _validateInput uses both. A field that
    // starts empty is not judged, so no error shows before the user has typed.
    connect(_field, &QLineEdit::textChanged, this, &FileSystemDialog::_validateInput);

    // A name given to start with is judged at once, so OK and Enter refuse it alike.
    if (!text.isEmpty())
        _validateInput(text);

    setPreferredCardWidth(_fileTypeChoice ? 400 : 360);
    setInitialFocus(_field);
}

// Called while the object is still a FileSystemDialog; in the base destructor its signal and
// overrides would be out of reach.
FileSystemDialog::~FileSystemDialog() { finishIfOpen(); }

QCoro::Task<std::optional<QString>> FileSystemDialog::ask(QWidget *parent, const QString &title,
                                                          const std::optional<QString> &hint,
                                                          const std::optional<QString> &initialName,
                                                          bool fileTypeChoice)
{
    // ask is no coroutine itself: the constructor reads the reference parameters before ask
    // returns, so they need not outlive the call.
    return openAndWait(new FileSystemDialog(parent, title, hint, initialName, fileTypeChoice),
                       &FileSystemDialog::finishedWith);
}

QString FileSystemDialog::unusableNameError(const QString &name)
{
    return name + QStringLiteral(" cannot be used as a name");
}

// Gives the waiting caller the same nullopt as Cancel.
void FileSystemDialog::emitNoResult()
{
    finish([this] { emit finishedWith(std::nullopt); });
}

void FileSystemDialog::_validateInput(const QString &text)
{
    // The rules look at the text as typed; only "." and ".." are judged trimmed, since the
    // trimmed text is what _submit yields.
    const QString trimmed = text.trimmed();
    // The first rule broken picks the message. Text made only of spaces is not empty here; _submit
    // turns it away after trimming.
    if (text.isEmpty())
        _errorText = kEmptyNameError;
    else if (FileManager::hasSpecialCharacters(text))
        _errorText = kSpecialCharactersError;
    else if (!trimmed.isEmpty() && FileManager::escapesFolder(trimmed))
        _errorText = unusableNameError(trimmed);
    else
        _errorText.clear();
    _isValid = _errorText.isEmpty();

    _okButton->setEnabled(_isValid);
    _errorLabel->setText(_errorText);
    _errorLabel->setVisible(!_isValid);
    _field->setProperty("hasError", !_isValid);
    // Changing a property does not make the style sheet's property selectors match anew;
    // unpolishing and polishing does.
    _field->style()->unpolish(_field);
    _field->style()->polish(_field);
}

void FileSystemDialog::_submit()
{
    // Enter does what OK does: nothing while OK is disabled.
    if (!_isValid)
        return;
    const QString trimmed = _field->text().trimmed();
    // Needed besides _isValid: a field that started empty has not been through _validateInput, and
    // spaces alone trim to nothing.
    if (trimmed.isEmpty() || FileManager::escapesFolder(trimmed))
        return;
    QString name = trimmed;
    if (_fileTypeChoice) {
        const QString extension = _ownExtension.value_or(defaultExtension(_selectedType));
        // With ".md", both "report" and "report.md" yield "report.md". An empty own extension
        // matches any name, so ".gitignore" gets nothing added.
        if (!name.endsWith(extension, Qt::CaseSensitive))
            name += extension;
    }
    finish([this, name] { emit finishedWith(name); });
}

void FileSystemDialog::_setSelectedType(FileType type)
{
    _selectedType = type;
    // Called from the box's own handler, this sets the index it already has, which emits nothing,
    // so the two do not call each other endlessly.
    if (_typeBox)
        _typeBox->setCurrentIndex(_typeBox->findData(int(type)));
}
