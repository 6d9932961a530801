/*
 * Runs the theme page: it lists themes and lets the user choose, edit, create and delete them.
 * While a theme is edited, _working holds the live colours and _saved the state to compare with
 * and fall back to; edits are applied to the window at once but written later. _rebuild recreates
 * the whole list from the members, so methods change those first and then call it. User actions
 * run as coroutines, so members can change during a wait; several methods compare _editing again
 * afterwards. Switching or leaving goes through _settleEdits first.
 */
#include "ThemeSettingsPage.h"

#include "ui/settings/CreateThemeDialog.h"
#include "ui/settings/ThemeBackgroundSection.h"
#include "ui/settings/ThemeColorEditor.h"
#include "ui/settings/ThemeListRow.h"
#include "ui/settings/ThemePageLook.h"
#include "ui/widgets/Notify.h"
#include "ui/theme/AppTheme.h"
#include "core/theme/ThemeService.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/ServiceLocator.h"
#include "core/util/WorkerThread.h"
#include "ui/widgets/BoolDialog.h"
#include "ui/widgets/FilePicker.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/UnsavedChangesDialog.h"

#include <QButtonGroup>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ThemePageLook;
using Preview = ThemeBackgroundSection::Preview;

namespace {
const QString kUnsavedTitle = QStringLiteral("Unsaved Changes");
const QString kSwitchQuestion = QStringLiteral("Do you want to save your changes before switching themes?");

// The work below goes on to its end when the page closes meanwhile: a theme half written or
// live edits left on screen would outlast the page.

// Saves model and applies it.
QCoro::Task<> saveAndApply(ThemeService *themes, ThemeModel model)
{
    // If saving throws, the line that applies the model is not reached and the error goes to the
    // caller.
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
        // Without a saved copy the window keeps the colours it has.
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
    // Cleared before the first save, so the new theme is written without a reference to a picture
    // it does not have yet.
    copy.backgroundImagePath.reset();
    QCoro::Task<> saving = themes->saveTheme(copy);
    co_await saving;
    // The copy takes the base's picture along; its stored path alone would point at nothing.
    const std::optional<QString> picture = themes->getBackgroundImageFile(base);
    // Covers both a base without a picture and one whose picture file is not found; the copy is
    // complete without it.
    if (!picture)
        co_return;
    // A failure here comes after the theme itself was saved, so the new theme can exist even
    // though the caller gets an error.
    QCoro::Task<> setting = themes->setBackgroundImage(copy, *picture);
    co_await setting;
}
} // namespace

bool ThemeSettingsPage::isBuiltInTheme(const QString &name)
{
    // Case is ignored, so "dark" and "DARK" count as built in too.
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
    // An empty range makes the bar show endless activity instead of a percentage.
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

    // The order matters: loadThemes switches by index, 0 for the loading view and 1 for the
    // content.
    _stack->addWidget(loading);
    _stack->addWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(_stack);

    AppTheme::follow(this, [this] { _restyle(); });
    // Started last because loadThemes uses the stack and the scroll area, which have to be set up
    // by then.
    runDetached(loadThemes(), QStringLiteral("the theme settings"));
}

// Looked up at each use and possibly null, so callers check the result before they go on.
ThemeService *ThemeSettingsPage::_themes() const { return serviceLocator().get<ThemeService>(); }

bool ThemeSettingsPage::hasUnsavedChanges() const
{
    // Compares the two copies instead of keeping a flag, so a colour changed and then changed back
    // leaves nothing to save.
    return !_editing.isEmpty() && _working && _saved && !(*_working == *_saved);
}

QCoro::Task<bool> ThemeSettingsPage::askToLeave()
{
    // With no theme being edited the name is empty, but _settleEdits then returns before the
    // question is shown.
    const QString question =
        QStringLiteral("Do you want to save your changes to the theme \"%1\" before leaving?").arg(_editing);
    QCoro::Task<bool> settling = _settleEdits(question);
    co_return co_await guarded(this, settling);
}

// Returns true when the caller may go on. With no editor open it does so at once; an editor
// without changes is closed silently; otherwise the user decides. False means the user cancelled
// or saving failed, and the editor stays open.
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
        // Passes on the result of saving, so a failed save also stops the switch or the leaving
        // that was asked for.
        co_return co_await guarded(this, saving);
    }
    case UnsavedChangesDialog::Choice::discard: {
        QCoro::Task<> cancelling = cancelEdit();
        co_await guarded(this, cancelling);
        // True even if the stored theme could not be read: cancelEdit shows that error itself and
        // falls back to the saved colours.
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
        // After a failure names stays empty and the method goes on, so the page leaves the loading
        // view and shows an empty list instead of a spinner that never ends.
        _showError(QStringLiteral("Error loading themes: "), error);
    }
    _availableThemes = names;
    // Taken from the service, so the marked row follows the theme applied now, whatever was marked
    // before. An open editor is not touched, as _editing and _working stay as they are.
    _selected = themes->currentTheme().name;
    _loading = false;
    _stack->setCurrentIndex(1);
    _rebuild();
}

QCoro::Task<> ThemeSettingsPage::selectTheme(QString name)
{
    ThemeService *themes = _themes();
    // Nothing to do when the theme is already selected and no other theme is being edited; a click
    // on the row of the edited theme therefore leaves its editor open.
    if (!themes || (name == _selected && (_editing.isEmpty() || _editing == name)))
        co_return;
    // Must come before loading the new theme: saving or discarding applies the edited theme, which
    // would otherwise replace the newly chosen one.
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
        // Set only after loading succeeded; after an error the rebuild below marks the former
        // theme again.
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
    // Built before the edits are settled, because settling clears _editing and the question needs
    // the old name.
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
        // The earlier edits are already settled at this point, so a failed load ends with no
        // editor open.
        _showError(QStringLiteral("Error loading theme: "), error);
        co_return;
    }
    // Both copies start out equal, so hasUnsavedChanges is false until a colour is changed.
    _editing = name;
    _working = loaded;
    _saved = loaded;
    _selected = name;
    _previewImage = QImage();
    // A provisional state: a theme with a picture shows the broken-image icon until _loadPreview
    // has read the file.
    _previewState = loaded.backgroundImagePath ? Preview::broken : Preview::none;
    _rebuild();
    themes->setCurrentTheme(loaded);
    // Runs on its own, so the editor can be used while the picture is still being decoded.
    runDetached(_loadPreview(), QStringLiteral("the theme editor's preview"));
}

QCoro::Task<bool> ThemeSettingsPage::saveTheme()
{
    ThemeService *themes = _themes();
    if (!themes || !_working)
        co_return false;
    // The task gets its own copy of the working theme, so it can finish without the page.
    QCoro::Task<> saving = saveAndApply(themes, *_working);
    try {
        co_await guarded(this, saving);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error saving theme: "), error);
        // The editor stays open with its edits, so the user can try again.
        co_return false;
    }
    // Closed before the reload, which rebuilds the list once more and would draw the editor again
    // if _editing and _working were still set.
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
    // Kept for the comparison after the wait, during which another theme may have been opened.
    const QString name = _editing;
    // Reads the theme from storage again; _saved serves as the fallback if that fails, so the live
    // edits are undone either way.
    QCoro::Task<> restoring = applyStored(themes, name, _saved);
    try {
        co_await guarded(this, restoring);
    } catch (const std::exception &error) {
        _showError(QStringLiteral("Error loading theme: "), error);
    }
    // If another editor was opened meanwhile, closing now would throw away its state.
    if (_editing != name)
        co_return;
    _closeEditor();
    _rebuild();
}

// Resets the members but neither redraws the list nor restores the applied theme; the caller does
// that. An old editor still on screen until then has no effect, since its handlers do nothing
// without _working.
void ThemeSettingsPage::_closeEditor()
{
    _editing.clear();
    _working.reset();
    _saved.reset();
    _previewImage = QImage();
    _previewState = Preview::none;
}

QCoro::Task<> ThemeSettingsPage::createNewTheme()
{
    auto *dialog = new CreateThemeDialog(this, _availableThemes);
    // Gives an empty optional when there is no request, in which case nothing is created.
    QCoro::Task<std::optional<NewThemeRequest>> asking = openAndWait(dialog, &CreateThemeDialog::finishedWith);
    const std::optional<NewThemeRequest> request = co_await guarded(this, asking);
    if (!request)
        co_return;
    // The result is dropped because createTheme tells the user about failures itself.
    QCoro::Task<bool> creating = createTheme(request->name, request->baseTheme);
    co_await guarded(this, creating);
}

QCoro::Task<bool> ThemeSettingsPage::createTheme(QString name, QString baseTheme)
{
    ThemeService *themes = _themes();
    // Trimmed before the checks, so " Dusk " is compared and stored as "Dusk" and a name of blanks
    // counts as empty.
    name = name.trimmed();
    if (!themes || name.isEmpty())
        co_return false;
    // An empty refusal means the name is accepted. It is checked again here because createTheme
    // can be called without the dialog.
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
    // Reloads after a failure too, since the copy may have been written before its picture failed.
    // The new theme is listed but not applied.
    QCoro::Task<> reloading = loadThemes();
    co_await guarded(this, reloading);
    co_return created;
}

QCoro::Task<> ThemeSettingsPage::deleteTheme(QString name)
{
    ThemeService *themes = _themes();
    if (!themes)
        co_return;
    // Built-in rows have no "Delete" button, but this check also covers direct calls.
    if (isBuiltInTheme(name)) {
        notifyUser(this, QStringLiteral("The built-in theme \"%1\" cannot be deleted").arg(name), true);
        co_return;
    }
    const QString title = QStringLiteral("Delete Theme");
    const QString message = QStringLiteral("Are you sure you want to delete the theme \"%1\"?").arg(name);
    const QString confirm = QStringLiteral("Delete");
    QCoro::Task<std::optional<bool>> question = BoolDialog::ask(this, title, message, confirm);
    const std::optional<bool> yes = co_await guarded(this, question);
    // No answer and a "no" are treated alike: just an explicit yes deletes.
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
    // Runs after an error as well, so the list shows the themes the service reports and not an
    // assumed result.
    QCoro::Task<> reloading = loadThemes();
    co_await guarded(this, reloading);
}

// Receives each colour chosen in a row and applies it live, without writing it to storage. An
// unknown key, or a signal that arrives after the editor was closed, is ignored.
void ThemeSettingsPage::updateThemeColor(const QString &key, const QColor &color)
{
    ThemeService *themes = _themes();
    if (!themes || !_working || !ThemeModel::colorKeys().contains(key))
        return;
    // The list is not rebuilt here: that would replace the row in use, with the text being typed
    // and any open colour picker.
    _working = _working->withColor(key, color);
    themes->setCurrentTheme(*_working);
}

QCoro::Task<> ThemeSettingsPage::pickBackgroundImage()
{
    ThemeService *themes = _themes();
    if (!themes || !_working)
        co_return;
    // Remembers which theme the picture is for; after each of the next two waits the method stops
    // if another one is being edited.
    const QString editing = _editing;
    QCoro::Task<QString> picking = pickImageFile(this, kImageTitle);
    const QString file = co_await guarded(this, picking);
    if (file.isEmpty() || _editing != editing || !_working)
        co_return;
    // Read before anything is written: a file that is no picture leaves the theme as it was.
    QCoro::Task<ThemeBackgroundSection::Picture> reading = ThemeBackgroundSection::thumbnailFor(this, file);
    const ThemeBackgroundSection::Picture picture = co_await guarded(this, reading);
    if (_editing != editing || !_working)
        co_return;
    // A null image means the reader failed, and its reason is shown to the user.
    if (picture.image.isNull()) {
        notifyUser(this,
                   QStringLiteral("Cannot use \"%1\" as background image: %2")
                       .arg(QDir::toNativeSeparators(file), picture.error),
                   true);
        co_return;
    }
    // Works on a copy, so _working keeps its old picture setting if the service throws.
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
    // Makes the current state the new baseline: colour edits made before the picture was set are
    // stored with it, so "Cancel" no longer undoes them.
    _saved = updated;
    // Reuses the thumbnail decoded for the check, so the file is not read a second time.
    _previewImage = picture.image;
    _previewState = Preview::image;
    // The rebuild also brings in the "Remove" button, which the section decides on when it is
    // constructed.
    _rebuild();
    themes->setCurrentTheme(updated);
}

QCoro::Task<> ThemeSettingsPage::removeBackgroundImage()
{
    ThemeService *themes = _themes();
    if (!themes || !_working)
        co_return;
    // Changed separately, so after an error the editor still holds the theme with its picture.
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
    // As in pickBackgroundImage, both copies are set, so the removal does not count as an unsaved
    // change and "Cancel" does not bring the picture back.
    _saved = updated;
    _previewImage = QImage();
    _previewState = Preview::none;
    // Needed so that the section is built again without its "Remove" button.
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
    // Stays null when there is no file, which the state chosen below turns into "none" or
    // "broken".
    ThemeBackgroundSection::Picture picture;
    if (file) {
        QCoro::Task<ThemeBackgroundSection::Picture> reading = ThemeBackgroundSection::thumbnailFor(this, *file);
        picture = co_await guarded(this, reading);
    }
    // Drops a result that arrives late, so the picture of one theme is not shown in the editor of
    // another.
    if (_editing != editing || !_working)
        co_return;
    _previewImage = picture.image;
    // The path decides first: no path gives "none"; a path with a null image, from a missing or
    // unreadable file, gives "broken"; a path with an image shows it.
    _previewState = !_working->backgroundImagePath ? Preview::none
                    : picture.image.isNull()       ? Preview::broken
                                                   : Preview::image;
    _showPreview();
}

void ThemeSettingsPage::_showPreview()
{
    // There is no section while no theme is edited; the state then just stays in the members.
    if (auto *section = findChild<ThemeBackgroundSection *>())
        section->showPreview(_previewState, _previewImage);
}

// Replaces the complete list with one built from _availableThemes, _selected, _editing and
// _working. Pointers to earlier rows or editors must not be kept across a call, since those
// widgets are deleted.
void ThemeSettingsPage::_rebuild()
{
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("themeListContent"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 4, 4, 4);
    column->setSpacing(2);
    // Each radio button has its own row as parent, so Qt's automatic exclusion among siblings
    // would not link them; the group makes them exclusive.
    auto *radios = new QButtonGroup(list);
    for (const QString &name : std::as_const(_availableThemes)) {
        ThemeListRow *row = _makeRow(name, list);
        radios->addButton(row->radio());
        column->addWidget(row);
        // Puts the editor directly below the row of its theme. If that theme is not in the list,
        // no editor is drawn.
        if (name == _editing && _working)
            column->addWidget(_makeEditor(list));
    }
    column->addStretch(1);

    // The old lines may be what was clicked: they go once the click is over.
    if (QWidget *old = _scroll->takeWidget()) {
        // takeWidget has already detached the old list from the page, so the searches in _restyle
        // and _showPreview find just the new widgets.
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(list);
    // New icon buttons have no picture until they are tinted, so this must follow each build.
    _restyle();
    // The new background section starts empty and gets the stored preview here, without decoding
    // the file again.
    _showPreview();
    emit rebuilt();
}

ThemeListRow *ThemeSettingsPage::_makeRow(const QString &name, QWidget *parent)
{
    // Editing is tested first, so a built-in theme that is being edited also gets "Save" and
    // "Cancel".
    const auto actions = name == _editing       ? ThemeListRow::Actions::saveOrCancel
                         : isBuiltInTheme(name) ? ThemeListRow::Actions::editOnly
                                                : ThemeListRow::Actions::editOrDelete;
    auto *row = new ThemeListRow(name, name == _selected, actions, parent);
    // The name is captured by value because the row, and the text it was built from, can be
    // deleted while the task is still running.
    connect(row, &ThemeListRow::chosen, this,
            [this, name] { runDetached(selectTheme(name), QStringLiteral("choosing a theme")); });
    connect(row, &ThemeListRow::editRequested, this,
            [this, name] { runDetached(editTheme(name), QStringLiteral("editing a theme")); });
    connect(row, &ThemeListRow::deleteRequested, this,
            [this, name] { runDetached(deleteTheme(name), QStringLiteral("deleting a theme")); });
    // The result is dropped here, as saveTheme shows its own errors and leaves the editor open on
    // failure.
    connect(row, &ThemeListRow::saveRequested, this,
            [this] { runDetached(withoutResult(saveTheme()), QStringLiteral("saving a theme")); });
    connect(row, &ThemeListRow::cancelRequested, this,
            [this] { runDetached(cancelEdit(), QStringLiteral("cancelling a theme edit")); });
    return row;
}

// Dereferences _working, so it may be called only while a theme is being edited; _rebuild checks
// this first.
QWidget *ThemeSettingsPage::_makeEditor(QWidget *parent)
{
    // Created without a parent; the editor takes it over when it adds it to its layout.
    auto *background = new ThemeBackgroundSection(_working->backgroundImagePath.has_value());
    connect(background, &ThemeBackgroundSection::setRequested, this,
            [this] { runDetached(pickBackgroundImage(), QStringLiteral("setting a background image")); });
    connect(background, &ThemeBackgroundSection::removeRequested, this,
            [this] { runDetached(removeBackgroundImage(), QStringLiteral("removing a background image")); });
    auto *editor = new ThemeColorEditor(*_working, background, parent);
    connect(editor, &ThemeColorEditor::colorChosen, this, &ThemeSettingsPage::updateThemeColor);
    return editor;
}

void ThemeSettingsPage::_restyle()
{
    // Covers the whole page, including the create button outside the list.
    tintIcons(this, appliedTheme());
    update();
    // The scroll area has no widget until the first rebuild, and a theme change may come before
    // that.
    if (QWidget *list = _scroll->widget())
        list->update();
}

void ThemeSettingsPage::_showError(const QString &prefix, const std::exception &error)
{
    notifyUser(this, prefix + errorText(error), true);
}
