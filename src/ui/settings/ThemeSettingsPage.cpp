#include "ThemeSettingsPage.h"

#include "ui/settings/CreateThemeDialog.h"
#include "ui/settings/ThemeColorRow.h"
#include "ui/shell/Notify.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/CustomIcons.h"
#include "core/theme/ThemeService.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/ServiceLocator.h"
#include "core/util/WorkerThread.h"
#include "ui/widgets/BoolDialog.h"
#include "ui/widgets/FilePicker.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/UnsavedChangesDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kIconSize = 18;
constexpr int kRowRadius = 4;
const QString kUnsavedTitle = QStringLiteral("Unsaved Changes");
const QString kSwitchQuestion = QStringLiteral("Do you want to save your changes before switching themes?");

ThemeModel appliedTheme()
{
    if (ThemeService *themes = serviceLocator().get<ThemeService>())
        return themes->currentTheme();
    return ThemeModel::dark();
}

QFont sizedFont(QFont font, int pixelSize, QFont::Weight weight)
{
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// An icon button whose picture follows the theme: the icon is drawn again by _restyle in the
// colour its role names ("icon", "onPrimary" for a selected line, "success" or "error").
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

void tint(QToolButton *button, const ThemeModel &theme)
{
    const QString path = QStringLiteral(":/assets/icons/%1.svg").arg(button->property("iconName").toString());
    button->setIcon(QIcon(CustomIcons::renderTinted(path, kIconSize,
                                                    roleColor(button->property("iconRole").toString(), theme),
                                                    button->devicePixelRatioF())));
}

// One line of the theme list: rounded corners, filled with the applied primary colour
// when its theme is the selected one. A click anywhere on it, its name included, chooses it as
// its radio button does; its own buttons keep their clicks.
class ThemeRow : public QWidget {
public:
    ThemeRow(const QString &name, bool selected, QWidget *parent) : QWidget(parent), _selected(selected)
    {
        setObjectName(QStringLiteral("themeRow"));
        setProperty("themeName", name);
        setCursor(Qt::PointingHandCursor);
    }
    void setRadio(QRadioButton *radio) { _radio = radio; }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->setAccepted(event->button() == Qt::LeftButton); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _radio)
            _radio->click();
    }

    void paintEvent(QPaintEvent *) override
    {
        if (!_selected)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
        painter.fillPath(shape, palette().color(QPalette::Highlight));
    }

private:
    bool _selected;
    QRadioButton *_radio = nullptr;
};

// The editor's box: containerColor1 at half opacity with a 3 px line in the primary colour
// along its left edge, both of the applied theme (the working copy while it is edited).
class EditorBox : public QWidget {
public:
    explicit EditorBox(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("themeEditor")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor fill = customColors().containerColor1;
        fill.setAlphaF(fill.alphaF() * 0.5f);
        painter.fillRect(rect(), fill);
        painter.fillRect(QRect(0, 0, 3, height()), palette().color(QPalette::Highlight));
    }
};

// The 100 x 100 picture preview: the picture filling the box (cropped, not stretched) within
// rounded corners, an image icon when the theme has none, a broken-image icon when its file is
// missing or unreadable.
class BackgroundPreview : public QWidget {
public:
    BackgroundPreview(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("backgroundPreview"));
        setFixedSize(ThemeSettingsPage::kPreviewSize, ThemeSettingsPage::kPreviewSize);
    }
    void show(const QImage &image, const QString &icon)
    {
        _image = image;
        _icon = icon;
        setProperty("previewIcon", icon);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, kRowRadius, kRowRadius);
        if (!_image.isNull()) {
            painter.save();
            painter.setClipPath(shape);
            painter.drawImage(rect(), _image);
            painter.restore();
        } else if (!_icon.isEmpty()) {
            const int side = 40;
            const QPixmap icon = CustomIcons::renderTinted(QStringLiteral(":/assets/icons/%1.svg").arg(_icon), side,
                                                           customColors().iconColor, devicePixelRatioF());
            painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side), icon);
        }
        painter.setPen(QPen(appliedTheme().surfaceVariant, 1));
        painter.drawPath(shape);
    }

private:
    QImage _image;
    QString _icon;
};

struct Picture {
    QImage image;
    QString error;
};

// Reads a picture as a side x side thumbnail covering the square (cropped around its centre).
// Large pictures are decoded at a reduced size. A null image, with the reader's reason, when
// the file cannot be read as a picture.
Picture readThumbnail(const QString &file, int side)
{
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        const double scale = std::min(1.0, std::max(double(side) / size.width(), double(side) / size.height()));
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                   std::max(1, int(std::lround(size.height() * scale)))));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {{}, reader.errorString()};
    const QImage covering = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return {covering.copy((covering.width() - side) / 2, (covering.height() - side) / 2, side, side), {}};
}

int previewPixels(const QWidget *widget)
{
    return int(std::ceil(ThemeSettingsPage::kPreviewSize * widget->devicePixelRatioF()));
}

// readThumbnail off the UI thread.
QCoro::Task<Picture> thumbnailOf(QString file, int side)
{
    QCoro::Task<Picture> reading = onWorkerThread(&readThumbnail, file, side);
    co_return co_await reading;
}

// The work below goes on to its end when the page closes meanwhile: a theme half written or
// live edits left on screen would outlast the page.

// Saves model and applies it.
QCoro::Task<> saveAndApply(ThemeService *themes, ThemeModel model)
{
    QCoro::Task<> saving = themes->saveTheme(model);
    co_await saving;
    themes->setCurrentTheme(model);
}

// Applies the theme name as stored; when it cannot be read, saved (its colours when the editor
// opened) still undoes the live edits, and the error goes on to the caller.
QCoro::Task<> applyStored(ThemeService *themes, QString name, std::optional<ThemeModel> saved)
{
    try {
        QCoro::Task<ThemeModel> loading = themes->loadTheme(name);
        const ThemeModel stored = co_await loading;
        themes->setCurrentTheme(stored);
    } catch (const std::exception &) {
        if (saved)
            themes->setCurrentTheme(*saved);
        throw;
    }
}

// Writes a new theme name as a copy of baseTheme, its background picture along.
QCoro::Task<> copyTheme(ThemeService *themes, QString baseTheme, QString name)
{
    QCoro::Task<ThemeModel> loading = themes->loadTheme(baseTheme);
    const ThemeModel base = co_await loading;
    ThemeModel copy = base;
    copy.name = name;
    copy.backgroundImagePath.reset();
    QCoro::Task<> saving = themes->saveTheme(copy);
    co_await saving;
    // The copy takes the base's picture along; its stored path alone would point at nothing.
    const std::optional<QString> picture = themes->getBackgroundImageFile(base);
    if (!picture)
        co_return;
    QCoro::Task<> setting = themes->setBackgroundImage(copy, *picture);
    co_await setting;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setProperty("themeRole", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

QLabel *boldHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(sizedFont(label->font(), 14, QFont::Bold));
    return label;
}
} // namespace

const QList<ThemeSettingsPage::ColorField> &ThemeSettingsPage::customColorFields()
{
    static const QList<ColorField> fields{
        {QStringLiteral("Container Color"), QStringLiteral("containerColor")},
        {QStringLiteral("Container Color 1"), QStringLiteral("containerColor1")},
        {QStringLiteral("Container Color 2"), QStringLiteral("containerColor2")},
        {QStringLiteral("Button Background"), QStringLiteral("buttonBackgroundColor")},
        {QStringLiteral("Icon Color"), QStringLiteral("iconColor")},
        {QStringLiteral("Primary Text"), QStringLiteral("textPrimary")},
        {QStringLiteral("Secondary Text"), QStringLiteral("textSecondary")},
    };
    return fields;
}

const QList<ThemeSettingsPage::ColorField> &ThemeSettingsPage::baseColorFields()
{
    static const QList<ColorField> fields{
        {QStringLiteral("Highlighted Text Color"), QStringLiteral("primary")},
        {QStringLiteral("Highlighted Details Color"), QStringLiteral("surface")},
        {QStringLiteral("Background"), QStringLiteral("background")},
    };
    return fields;
}

bool ThemeSettingsPage::isBuiltInTheme(const QString &name)
{
    return name.compare(QStringLiteral("Dark"), Qt::CaseInsensitive) == 0 ||
           name.compare(QStringLiteral("Light"), Qt::CaseInsensitive) == 0;
}

ThemeSettingsPage::ThemeSettingsPage(QWidget *parent)
    : QWidget(parent), _stack(new QStackedLayout), _scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("themeSettingsPage"));

    auto *loading = new QWidget(this);
    auto *spinner = new QProgressBar(loading);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);

    auto *content = new QWidget(this);
    auto *title = new QLabel(QStringLiteral("Theme Settings"), content);
    title->setObjectName(QStringLiteral("pageTitle"));
    title->setFont(sizedFont(title->font(), 22, QFont::Normal));

    auto *create = iconButton(QStringLiteral("panel_add"), QStringLiteral("icon"), QStringLiteral("Create New Theme"),
                              QStringLiteral("createThemeButton"), content);
    create->setText(QStringLiteral("Create New Theme"));
    create->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    create->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    create->setMinimumHeight(40);
    connect(create, &QToolButton::clicked, this,
            [this] { runDetached(createNewTheme(), QStringLiteral("creating a theme")); });

    _scroll->setObjectName(QStringLiteral("themeList"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(title);
    column->addSpacing(8);
    column->addWidget(create);
    column->addWidget(divider(content));
    column->addWidget(_scroll, 1);

    _stack->addWidget(loading);
    _stack->addWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(_stack);

    AppTheme::follow(this, [this] { _restyle(); });
    runDetached(loadThemes(), QStringLiteral("the theme settings"));
}

ThemeService *ThemeSettingsPage::_themes() const { return serviceLocator().get<ThemeService>(); }

bool ThemeSettingsPage::hasUnsavedChanges() const
{
    return !_editing.isEmpty() && _working && _saved && !(*_working == *_saved);
}

QCoro::Task<bool> ThemeSettingsPage::askToLeave()
{
    const QString question =
        QStringLiteral("Do you want to save your changes to the theme \"%1\" before leaving?").arg(_editing);
    QCoro::Task<bool> settling = _settleEdits(question);
    co_return co_await guarded(this, settling);
}

QCoro::Task<bool> ThemeSettingsPage::_settleEdits(QString question)
{
    if (_editing.isEmpty())
        co_return true;
    if (!hasUnsavedChanges()) {
        _closeEditor();
        _rebuild();
        co_return true;
    }
    QCoro::Task<UnsavedChangesDialog::Choice> asking = UnsavedChangesDialog::ask(this, kUnsavedTitle, question);
    const UnsavedChangesDialog::Choice choice = co_await guarded(this, asking);
    switch (choice) {
    case UnsavedChangesDialog::Choice::save: {
        QCoro::Task<bool> saving = saveTheme();
        co_return co_await guarded(this, saving);
    }
    case UnsavedChangesDialog::Choice::discard: {
        QCoro::Task<> cancelling = cancelEdit();
        co_await guarded(this, cancelling);
        co_return true;
    }
    case UnsavedChangesDialog::Choice::cancel:
        break;
    }
    co_return false;
}

QCoro::Task<> ThemeSettingsPage::loadThemes()
{
    ThemeService *themes = _themes();
    if (!themes)
        co_return;
    _loading = true;
    _stack->setCurrentIndex(0);
    QStringList names;
    try {
        QCoro::Task<QStringList> listing = themes->getAvailableThemes();
        names = co_await guarded(this, listing);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error loading themes: "), error);
    }
    _availableThemes = names;
    _selected = themes->currentTheme().name;
    _loading = false;
    _stack->setCurrentIndex(1);
    _rebuild();
}

QCoro::Task<> ThemeSettingsPage::selectTheme(QString name)
{
    ThemeService *themes = _themes();
    if (!themes || (name == _selected && (_editing.isEmpty() || _editing == name)))
        co_return;
    QCoro::Task<bool> settling = _settleEdits(kSwitchQuestion);
    const bool settled = co_await guarded(this, settling);
    if (!settled) {
        // Puts the radio buttons back on the theme still applied.
        _rebuild();
        co_return;
    }
    try {
        QCoro::Task<ThemeModel> loading = themes->loadTheme(name);
        const ThemeModel chosen = co_await guarded(this, loading);
        themes->setCurrentTheme(chosen);
        _selected = name;
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error loading theme: "), error);
    }
    _rebuild();
}

QCoro::Task<> ThemeSettingsPage::editTheme(QString name)
{
    ThemeService *themes = _themes();
    if (!themes || name == _editing)
        co_return;
    const QString question =
        QStringLiteral("Do you want to save your changes to the theme \"%1\" before editing another one?").arg(_editing);
    QCoro::Task<bool> settling = _settleEdits(question);
    const bool settled = co_await guarded(this, settling);
    if (!settled)
        co_return;
    ThemeModel loaded;
    try {
        QCoro::Task<ThemeModel> loading = themes->loadTheme(name);
        loaded = co_await guarded(this, loading);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error loading theme: "), error);
        co_return;
    }
    _editing = name;
    _working = loaded;
    _saved = loaded;
    _selected = name;
    _previewImage = QImage();
    _previewState = loaded.backgroundImagePath ? PreviewState::broken : PreviewState::none;
    _rebuild();
    themes->setCurrentTheme(loaded);
    runDetached(_loadPreview(), QStringLiteral("the theme editor's preview"));
}

QCoro::Task<bool> ThemeSettingsPage::saveTheme()
{
    ThemeService *themes = _themes();
    if (!themes || !_working)
        co_return false;
    QCoro::Task<> saving = saveAndApply(themes, *_working);
    try {
        co_await guarded(this, saving);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error saving theme: "), error);
        co_return false;
    }
    _closeEditor();
    _rebuild();
    QCoro::Task<> reloading = loadThemes();
    co_await guarded(this, reloading);
    co_return true;
}

QCoro::Task<> ThemeSettingsPage::cancelEdit()
{
    ThemeService *themes = _themes();
    if (!themes || _editing.isEmpty())
        co_return;
    const QString name = _editing;
    QCoro::Task<> restoring = applyStored(themes, name, _saved);
    try {
        co_await guarded(this, restoring);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error loading theme: "), error);
    }
    if (_editing != name)
        co_return;
    _closeEditor();
    _rebuild();
}

void ThemeSettingsPage::_closeEditor()
{
    _editing.clear();
    _working.reset();
    _saved.reset();
    _previewImage = QImage();
    _previewState = PreviewState::none;
}

QCoro::Task<> ThemeSettingsPage::createNewTheme()
{
    auto *dialog = new CreateThemeDialog(this, _availableThemes);
    QCoro::Task<std::optional<NewThemeRequest>> asking = openAndWait(dialog, &CreateThemeDialog::finishedWith);
    const std::optional<NewThemeRequest> request = co_await guarded(this, asking);
    if (!request)
        co_return;
    QCoro::Task<bool> creating = createTheme(request->name, request->baseTheme);
    co_await guarded(this, creating);
}

QCoro::Task<bool> ThemeSettingsPage::createTheme(QString name, QString baseTheme)
{
    ThemeService *themes = _themes();
    name = name.trimmed();
    if (!themes || name.isEmpty())
        co_return false;
    if (const QString refusal = CreateThemeDialog::refusalFor(name, _availableThemes); !refusal.isEmpty()) {
        notifyUser(this, refusal, true);
        co_return false;
    }
    bool created = false;
    QCoro::Task<> copying = copyTheme(themes, baseTheme, name);
    try {
        co_await guarded(this, copying);
        created = true;
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error creating theme: "), error);
    }
    QCoro::Task<> reloading = loadThemes();
    co_await guarded(this, reloading);
    co_return created;
}

QCoro::Task<> ThemeSettingsPage::deleteTheme(QString name)
{
    ThemeService *themes = _themes();
    if (!themes)
        co_return;
    if (isBuiltInTheme(name)) {
        notifyUser(this, QStringLiteral("The built-in theme \"%1\" cannot be deleted").arg(name), true);
        co_return;
    }
    const QString title = QStringLiteral("Delete Theme");
    const QString message = QStringLiteral("Are you sure you want to delete the theme \"%1\"?").arg(name);
    const QString confirm = QStringLiteral("Delete");
    QCoro::Task<std::optional<bool>> question = BoolDialog::ask(this, title, message, confirm);
    const std::optional<bool> yes = co_await guarded(this, question);
    if (!yes.value_or(false))
        co_return;
    // Its unsaved edits go with it; the window keeps its colours until another theme is chosen.
    if (_editing == name)
        _closeEditor();
    try {
        QCoro::Task<> deleting = themes->deleteTheme(name);
        co_await guarded(this, deleting);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error deleting theme: "), error);
    }
    QCoro::Task<> reloading = loadThemes();
    co_await guarded(this, reloading);
}

void ThemeSettingsPage::updateThemeColor(const QString &key, const QColor &color)
{
    ThemeService *themes = _themes();
    if (!themes || !_working || !ThemeModel::colorKeys().contains(key))
        return;
    _working = _working->withColor(key, color);
    themes->setCurrentTheme(*_working);
}

QCoro::Task<> ThemeSettingsPage::pickBackgroundImage()
{
    ThemeService *themes = _themes();
    if (!themes || !_working)
        co_return;
    const QString editing = _editing;
    QCoro::Task<QString> picking = pickImageFile(this, kImageTitle);
    const QString file = co_await guarded(this, picking);
    if (file.isEmpty() || _editing != editing || !_working)
        co_return;
    // Read before anything is written: a file that is no picture leaves the theme as it was.
    QCoro::Task<Picture> reading = thumbnailOf(file, previewPixels(this));
    const Picture picture = co_await guarded(this, reading);
    if (_editing != editing || !_working)
        co_return;
    if (picture.image.isNull()) {
        notifyUser(this,
                   QStringLiteral("Cannot use \"%1\" as background image: %2")
                       .arg(QDir::toNativeSeparators(file), picture.error),
                   true);
        co_return;
    }
    ThemeModel updated = *_working;
    try {
        QCoro::Task<> setting = themes->setBackgroundImage(updated, file);
        co_await guarded(this, setting);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error setting background image: "), error);
        co_return;
    }
    // The theme was written with its pending edits: its file now holds the working copy.
    updated.backgroundImagePath = ThemeService::backgroundImageName;
    _working = updated;
    _saved = updated;
    _previewImage = picture.image;
    _previewState = PreviewState::image;
    _rebuild();
    themes->setCurrentTheme(updated);
}

QCoro::Task<> ThemeSettingsPage::removeBackgroundImage()
{
    ThemeService *themes = _themes();
    if (!themes || !_working)
        co_return;
    ThemeModel updated = *_working;
    try {
        QCoro::Task<> removing = themes->removeBackgroundImage(updated);
        co_await guarded(this, removing);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error removing background image: "), error);
        co_return;
    }
    updated.backgroundImagePath.reset();
    _working = updated;
    _saved = updated;
    _previewImage = QImage();
    _previewState = PreviewState::none;
    _rebuild();
    themes->setCurrentTheme(updated);
}

QCoro::Task<> ThemeSettingsPage::_loadPreview()
{
    ThemeService *themes = _themes();
    if (!themes || !_working)
        co_return;
    const QString editing = _editing;
    const std::optional<QString> file = themes->getBackgroundImageFile(*_working);
    Picture picture;
    if (file) {
        QCoro::Task<Picture> reading = thumbnailOf(*file, previewPixels(this));
        picture = co_await guarded(this, reading);
    }
    if (_editing != editing || !_working)
        co_return;
    _previewImage = picture.image;
    _previewState = !_working->backgroundImagePath ? PreviewState::none
                    : picture.image.isNull()       ? PreviewState::broken
                                                   : PreviewState::image;
    _showPreview();
}

void ThemeSettingsPage::_showPreview()
{
    auto *preview = findChild<QWidget *>(QStringLiteral("backgroundPreview"));
    if (!preview)
        return;
    switch (_previewState) {
    case PreviewState::none:
        static_cast<BackgroundPreview *>(preview)->show({}, QStringLiteral("Image"));
        break;
    case PreviewState::broken:
        static_cast<BackgroundPreview *>(preview)->show({}, QStringLiteral("editor_broken_image"));
        break;
    case PreviewState::image:
        static_cast<BackgroundPreview *>(preview)->show(_previewImage, {});
        break;
    }
}

void ThemeSettingsPage::_rebuild()
{
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("themeListContent"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 4, 4, 4);
    column->setSpacing(2);
    auto *radios = new QButtonGroup(list);
    for (const QString &name : std::as_const(_availableThemes)) {
        QWidget *row = _makeRow(name, list);
        radios->addButton(row->findChild<QRadioButton *>(QStringLiteral("themeRadio")));
        column->addWidget(row);
        if (name == _editing && _working)
            column->addWidget(_makeEditor(list));
    }
    column->addStretch(1);

    // The old lines may be what was clicked: they go once the click is over.
    if (QWidget *old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(list);
    _restyle();
    _showPreview();
    emit rebuilt();
}

QWidget *ThemeSettingsPage::_makeRow(const QString &name, QWidget *parent)
{
    const bool selected = name == _selected;
    auto *row = new ThemeRow(name, selected, parent);
    row->setMinimumHeight(40);

    auto *radio = new QRadioButton(row);
    radio->setObjectName(QStringLiteral("themeRadio"));
    radio->setAccessibleName(name);
    radio->setChecked(selected);
    row->setRadio(radio);
    connect(radio, &QRadioButton::clicked, this,
            [this, name] { runDetached(selectTheme(name), QStringLiteral("choosing a theme")); });

    auto *label = new QLabel(name, row);
    label->setObjectName(QStringLiteral("themeNameLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(sizedFont(label->font(), 14, selected ? QFont::Bold : QFont::Normal));
    // On the primary fill, text and icons take the colour made to stand on it.
    if (selected)
        label->setForegroundRole(QPalette::HighlightedText);
    const QString iconRole = selected ? QStringLiteral("onPrimary") : QStringLiteral("icon");

    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 0, 4, 0);
    line->setSpacing(8);
    line->addWidget(radio);
    line->addWidget(label, 1);

    if (name == _editing) {
        auto *save = iconButton(QStringLiteral("settings_check"), QStringLiteral("success"), QStringLiteral("Save"),
                                QStringLiteral("saveThemeButton"), row);
        auto *cancel = iconButton(QStringLiteral("settings_close"), QStringLiteral("error"), QStringLiteral("Cancel"),
                                  QStringLiteral("cancelEditButton"), row);
        connect(save, &QToolButton::clicked, this,
                [this] { runDetached(withoutResult(saveTheme()), QStringLiteral("saving a theme")); });
        connect(cancel, &QToolButton::clicked, this,
                [this] { runDetached(cancelEdit(), QStringLiteral("cancelling a theme edit")); });
        line->addWidget(save);
        line->addWidget(cancel);
    } else {
        auto *edit = iconButton(QStringLiteral("editor_mode_edit"), iconRole, QStringLiteral("Edit"),
                                QStringLiteral("editThemeButton"), row);
        connect(edit, &QToolButton::clicked, this,
                [this, name] { runDetached(editTheme(name), QStringLiteral("editing a theme")); });
        line->addWidget(edit);
        if (!isBuiltInTheme(name)) {
            auto *remove = iconButton(QStringLiteral("editor_delete"), iconRole, QStringLiteral("Delete"),
                                      QStringLiteral("deleteThemeButton"), row);
            connect(remove, &QToolButton::clicked, this,
                    [this, name] { runDetached(deleteTheme(name), QStringLiteral("deleting a theme")); });
            line->addWidget(remove);
        }
    }
    return row;
}

QWidget *ThemeSettingsPage::_makeEditor(QWidget *parent)
{
    auto *box = new EditorBox(parent);
    auto *column = new QVBoxLayout(box);
    // The left line takes 3 of the 8 pixels of space inside.
    column->setContentsMargins(8 + 3, 8, 8, 8);
    column->setSpacing(0);

    const auto addRows = [this, box, column](const QString &heading, const QList<ColorField> &fields) {
        column->addWidget(boldHeading(heading, box));
        for (const ColorField &field : fields) {
            auto *row = new ThemeColorRow(field.label, _working->color(field.key), box);
            row->setObjectName(field.key + QStringLiteral("Row"));
            connect(row, &ThemeColorRow::colorChosen, this,
                    [this, key = field.key](const QColor &color) { updateThemeColor(key, color); });
            column->addWidget(row);
        }
        column->addSpacing(4);
        column->addWidget(divider(box));
        column->addSpacing(4);
    };
    addRows(QStringLiteral("Custom Colors"), customColorFields());
    addRows(QStringLiteral("Base Theme Colors"), baseColorFields());
    column->addWidget(_makeBackgroundSection(box));
    return box;
}

QWidget *ThemeSettingsPage::_makeBackgroundSection(QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *heading = new QLabel(QStringLiteral("Background Image"), section);
    heading->setFont(sizedFont(heading->font(), 16, QFont::Medium));

    auto *preview = new BackgroundPreview(section);
    auto *set = new QPushButton(QStringLiteral("Set Background Image"), section);
    set->setObjectName(QStringLiteral("setBackgroundButton"));
    set->setCursor(Qt::PointingHandCursor);
    connect(set, &QPushButton::clicked, this,
            [this] { runDetached(pickBackgroundImage(), QStringLiteral("setting a background image")); });

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(set);
    if (_working->backgroundImagePath) {
        auto *remove = new QPushButton(QStringLiteral("Remove Background Image"), section);
        remove->setObjectName(QStringLiteral("removeBackgroundButton"));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QPushButton::clicked, this,
                [this] { runDetached(removeBackgroundImage(), QStringLiteral("removing a background image")); });
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);

    auto *line = new QHBoxLayout;
    line->setSpacing(4);
    line->addWidget(preview, 0, Qt::AlignTop);
    line->addLayout(buttons);
    line->addStretch(1);

    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    column->addWidget(heading);
    column->addLayout(line);
    return section;
}

void ThemeSettingsPage::_restyle()
{
    const ThemeModel theme = appliedTheme();
    for (QToolButton *button : findChildren<QToolButton *>()) {
        if (button->property("iconName").isValid())
            tint(button, theme);
    }
    update();
    if (QWidget *list = _scroll->widget())
        list->update();
}

void ThemeSettingsPage::_showError(const QString &prefix, const std::exception &error)
{
    notifyUser(this, prefix + errorText(error), true);
}
