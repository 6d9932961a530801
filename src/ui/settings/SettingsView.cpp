/*
 * Builds the settings dialog around one table of sections, whose order is the index shared by the
 * side list, the title bar and the page stack. A choice in the list or bar goes through
 * chooseSection, which asks the current page first and then calls selectSection, where the
 * selection moves and a page is made on first show. Closing asks the same question through
 * emitNoResult. Both paths check _asking, so a request made while a page is still deciding is
 * turned away. After construction, size changes pass through resizeDialog, which bounds them and
 * picks list or bar.
 */
#include "SettingsView.h"

#include "ui/settings/PlaceholderSettingsPage.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsResizeGrip.h"
#include "ui/settings/SettingsSectionBar.h"
#include "ui/settings/WorkspacesSettings.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"
#include "core/util/Detached.h"
#include "ui/widgets/Guarded.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QListWidget>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>

namespace {
// The section bar recognises a separator by this character alone, so a text with any other
// character in it would be drawn there as a title and not as a line.
const QString kSeparator = QStringLiteral("─────────");

// One section: its title in the list and what its page is.
struct Section {
    // For a registered section the title is also the key its factory is looked up by, so renaming
    // one means changing the registerSettingsPage call too.
    enum class Kind { placeholder, separator, workspaces, registered };
    QString title;
    Kind kind = Kind::placeholder;
    // A placeholder page's texts.
    QString heading;
    QStringList lines;
};

// The position in this table is the section's index everywhere in the view. Separators count as
// well: Security is 5, the line after it 6 and Workspaces 7.
const QList<Section> &sections()
{
    using Kind = Section::Kind;
    static const QList<Section> list = {
        {QStringLiteral("General"),
         Kind::placeholder,
         QStringLiteral("General Settings"),
         {QStringLiteral("General settings ...")}},
        {QStringLiteral("Preferences"),
         Kind::placeholder,
         QStringLiteral("Preferences"),
         {QStringLiteral("Preferences settings ...")}},
        {QStringLiteral("Appearance"), Kind::registered, {}, {}},
        {QStringLiteral("Language"),
         Kind::placeholder,
         QStringLiteral("Language Settings"),
         {QStringLiteral("Language settings ...")}},
        {QStringLiteral("Notifications"),
         Kind::placeholder,
         QStringLiteral("Notification Settings"),
         {QStringLiteral("Notification settings ...")}},
        {QStringLiteral("Security"),
         Kind::placeholder,
         QStringLiteral("Security Settings"),
         {QStringLiteral("Security settings ...")}},
        {kSeparator, Kind::separator, {}, {}},
        {QStringLiteral("Workspaces"), Kind::workspaces, {}, {}},
        {QStringLiteral("Sync"), Kind::registered, {}, {}},
        {QStringLiteral("Devices"),
         Kind::placeholder,
         QStringLiteral("Device Settings"),
         {QStringLiteral("Device settings ...")}},
        {kSeparator, Kind::separator, {}, {}},
        {QStringLiteral("Release Notes"),
         Kind::placeholder,
         QStringLiteral("Release Notes"),
         {QStringLiteral("Release notes ...")}},
        {QStringLiteral("Advanced"),
         Kind::placeholder,
         QStringLiteral("Advanced Settings"),
         {QStringLiteral("Advanced settings ...")}},
        {QStringLiteral("About"),
         Kind::placeholder,
         QStringLiteral("About"),
         {QStringLiteral("Nimbrel"), QStringLiteral("Version " NIMBREL_VERSION),
          // The emoji pictures' licence asks for this credit.
          QStringLiteral("Emoji pictures: OpenMoji (openmoji.org), licensed under CC BY-SA 4.0.")}},
    };
    return list;
}

// Fixes only the thickness; the length is left to the layout the line is put in.
QFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("themeRole", QStringLiteral("divider"));
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}
} // namespace

const QStringList &SettingsView::sectionTitles()
{
    static const QStringList titles = [] {
        QStringList list;
        for (const Section &section : sections())
            list << section.title;
        return list;
    }();
    return titles;
}

SettingsView::SettingsView(WorkspaceRegistry &workspaces, QWidget *parent)
    : ModalDialog(parent), _workspaces(workspaces), _list(new QListWidget), _bar(new SettingsSectionBar(sectionTitles())),
      _pages(new QStackedWidget)
{
    setObjectName(QStringLiteral("settingsView"));
    setBarrier(Barrier::transparent);
    setCardLook(&CustomColors::containerColor2, kCornerRadius);
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->setSpacing(0);

    auto *frameWidget = new QWidget(card());
    frameWidget->setObjectName(QStringLiteral("settingsFrame"));
    _frame = new QBoxLayout(QBoxLayout::LeftToRight, frameWidget);
    _frame->setContentsMargins(0, 0, 0, 0);
    _frame->setSpacing(0);

    _list->setParent(frameWidget);
    _list->setObjectName(QStringLiteral("settingsSectionList"));
    _list->setFixedWidth(kListWidth);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setTextElideMode(Qt::ElideRight);
    _list->setUniformItemSizes(true);
    _list->addItems(sectionTitles());
    // The hint's width of 1 asks for no room, so a long title is elided instead of widening its
    // row; only the height counts.
    for (int i = 0; i < _list->count(); ++i)
        _list->item(i)->setSizeHint(QSize(1, kListRowHeight));
    // Done before the signals are connected, so setting the first row does not start a section
    // choice.
    _list->setCurrentRow(0);
    _listDivider = divider(Qt::Vertical, frameWidget);

    _bar->setParent(frameWidget);
    _barDivider = divider(Qt::Horizontal, frameWidget);

    _pages->setParent(frameWidget);
    _pages->setObjectName(QStringLiteral("settingsPages"));
    // One empty scroll area for each section, separators included, keeps stack positions and
    // section indices equal. The pages themselves are made later, in selectSection.
    for (int i = 0; i < sectionTitles().size(); ++i) {
        auto *area = new QScrollArea(_pages);
        area->setObjectName(QStringLiteral("settingsPage"));
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setAutoFillBackground(false);
        area->viewport()->setAutoFillBackground(false);
        _pages->addWidget(area);
        _pageAreas << area;
    }

    // One order serves both layouts, since _applyLayout hides the pair not in use: list, divider,
    // pages from left to right, or bar, divider, pages from top to bottom. Only the pages stretch.
    _frame->addWidget(_list);
    _frame->addWidget(_listDivider);
    _frame->addWidget(_bar);
    _frame->addWidget(_barDivider);
    _frame->addWidget(_pages, 1);
    contentLayout()->addWidget(frameWidget);

    // Made last, so it stands above the content.
    _grip = new SettingsResizeGrip(card());

    connect(_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            chooseSection(row);
    });
    connect(_bar, &SettingsSectionBar::sectionChosen, this, &SettingsView::chooseSection);
    connect(_grip, &SettingsResizeGrip::dragged, this,
            [this](const QPoint &movement) { resizeDialog(_dialogSize + QSize(movement.x(), movement.y())); });

    _applyStyle();
    AppTheme::follow(this, [this] { _applyStyle(); });

    const QSize window = _windowSize();
    // A window of 1000 x 800 gives 700 x 560 and the side list; one 800 wide gives 560, below the
    // 600 limit, and the title bar.
    _dialogSize = QSize(qRound(window.width() * kInitialShare), qRound(window.height() * kInitialShare));
    setCardSize(_dialogSize);
    // Reads _dialogSize, so it has to come after the size is set.
    _applyLayout();
    selectSection(0);
    setInitialFocus(_list);
}

SettingsView::~SettingsView()
{
    // Going away with the window: no page can be asked any more.
    _destroying = true;
    // Called in this destructor and not left to the base class, because once this one has ended a
    // virtual call no longer reaches this class's emitNoResult. The flag is set first so that such
    // a call closes without asking.
    finishIfOpen();
}

QSize SettingsView::_windowSize() const
{
    return parentWidget() ? parentWidget()->size() : size();
}

// Moves list, bar and page together without asking the page being left; an index out of range
// changes nothing. User choices belong in chooseSection.
void SettingsView::selectSection(int index)
{
    if (index < 0 || index >= _pageAreas.size())
        return;
    _selectedIndex = index;
    if (_list->currentRow() != index) {
        // Without the blocker the list would report the new row and start another chooseSection
        // from inside this one.
        const QSignalBlocker quiet(_list);
        _list->setCurrentRow(index);
    }
    _bar->setSelectedIndex(index);
    QScrollArea *area = _pageAreas.at(index);
    if (!area->widget()) {
        // The page with 16 px of space around it.
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("settingsPageHolder"));
        auto *space = new QVBoxLayout(holder);
        space->setContentsMargins(kPageSpace, kPageSpace, kPageSpace, kPageSpace);
        space->setSpacing(0);
        // The page is created with the scroll area as parent, but adding it to this layout makes
        // it a child of the holder, where currentPage looks for it.
        space->addWidget(_makePage(index));
        area->setWidget(holder);
        // Must follow setWidget, which switches the holder's background filling on and would cover
        // the dialog's own fill.
        holder->setAutoFillBackground(false);
    }
    _pages->setCurrentIndex(index);
}

// Null while the section's page has not been made, and also when a factory returned null, since
// the layout then stays empty.
QWidget *SettingsView::currentPage() const
{
    QWidget *holder = _pageAreas.at(_selectedIndex)->widget();
    if (!holder || !holder->layout() || holder->layout()->count() == 0)
        return nullptr;
    return holder->layout()->itemAt(0)->widget();
}

QWidget *SettingsView::_makePage(int index)
{
    QWidget *parent = _pageAreas.at(index);
    const Section &section = sections().at(index);
    switch (section.kind) {
    case Section::Kind::separator: {
        auto *empty = new QWidget(parent);
        empty->setObjectName(QStringLiteral("emptySettingsPage"));
        return empty;
    }
    case Section::Kind::workspaces:
        return new WorkspacesSettings(_workspaces, parent);
    case Section::Kind::registered:
        // Looked up only when the page is made. A factory registered after the placeholder was
        // shown takes effect the next time the settings are opened, because this view keeps the
        // page it has.
        if (const SettingsPageFactory factory = settingsPageFactory(section.title))
            return factory(parent);
        // Until its module registers the page.
        return new PlaceholderSettingsPage(section.title, {section.title + QStringLiteral(" settings ...")}, parent);
    case Section::Kind::placeholder:
        break;
    }
    return new PlaceholderSettingsPage(section.heading, section.lines, parent);
}

void SettingsView::resizeDialog(const QSize &size)
{
    const QSize window = _windowSize();
    // The window's size wins over the least size where the two cross.
    const QSize bounded(std::min(std::max(size.width(), kMinWidth), window.width()),
                        std::min(std::max(size.height(), kMinHeight), window.height()));
    if (bounded == _dialogSize)
        return;
    _dialogSize = bounded;
    setCardSize(_dialogSize);
    _applyLayout();
}

void SettingsView::_applyLayout()
{
    const bool wide = isWideLayout();
    _frame->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _list->setVisible(wide);
    _listDivider->setVisible(wide);
    _bar->setVisible(!wide);
    _barDivider->setVisible(!wide);
}

void SettingsView::resizeEvent(QResizeEvent *event)
{
    // A window made smaller takes the dialog in with it.
    const QSize window = _windowSize();
    // Passing the unchanged size bounds it again by the new window. It works one way only: a
    // dialog 700 px wide taken in to 600 stays at 600 when the window grows back.
    if (_dialogSize.width() > window.width() || _dialogSize.height() > window.height())
        resizeDialog(_dialogSize);
    ModalDialog::resizeEvent(event);
}

void SettingsView::emitNoResult()
{
    // During destruction nothing may wait for an answer, so the dialog finishes at once instead of
    // starting a coroutine.
    if (_destroying) {
        finish([this] { emit closed(); });
        return;
    }
    runDetached(_closeWhenLeft(), QStringLiteral("Settings: close"));
}

QCoro::Task<> SettingsView::_closeWhenLeft()
{
    // A page is already being asked, so this request to close is dropped; it is not repeated once
    // the answer comes.
    if (_asking)
        co_return;
    QCoro::Task<bool> leaving = _currentPageMayLeave();
    const bool mayLeave = co_await guarded(this, leaving);
    if (mayLeave)
        finish([this] { emit closed(); });
}

void SettingsView::chooseSection(int index)
{
    runDetached(_chooseSection(index), QStringLiteral("Settings: choose section"));
}

QCoro::Task<> SettingsView::_chooseSection(int index)
{
    // A click moves the list's row before this code runs. If page 1 is still being asked and the
    // user clicks row 2, the list goes back to 1 and the click is dropped.
    if (index == _selectedIndex || _asking) {
        // The list may have moved ahead of the page shown: it follows the page again.
        selectSection(_selectedIndex);
        co_return;
    }
    // The list shows the current section until the page has let go.
    selectSection(_selectedIndex);
    QCoro::Task<bool> leaving = _currentPageMayLeave();
    const bool mayLeave = co_await guarded(this, leaving);
    if (mayLeave)
        selectSection(index);
}

QCoro::Task<bool> SettingsView::_currentPageMayLeave()
{
    // The guard is a second base class beside QWidget, so the cast has to be dynamic. It gives
    // null for a page without a guard and for no page at all, and both may be left freely.
    auto *guard = dynamic_cast<SettingsPageGuard *>(currentPage());
    if (!guard)
        co_return true;
    // While the page waits for its answer the event loop runs on, and the user can still pick a
    // section or press Escape. This flag is what holds those back.
    _asking = true;
    bool mayLeave = false;
    try {
        // A page gone while it asked has not let go.
        QCoro::Task<bool> asking = unlessGone(guard->mayLeave(), false);
        mayLeave = co_await guarded(this, asking);
    } catch (const std::exception &) {
        // Cleared before the exception goes on to the caller; left set, it would block every later
        // choice of a section and every later close by the user.
        _asking = false;
        throw;
    }
    _asking = false;
    co_return mayLeave;
}

void SettingsView::_applyStyle()
{
    using StyleSheets::css;
    const QPalette palette = QApplication::palette();
    const CustomColors colours = customColors();
    // The colours are written into the style sheet's text, so it has to be built again at each
    // theme change. The selected row names the normal text colour explicitly to keep it the same
    // as in the other rows.
    _list->setStyleSheet(
        QStringLiteral("QListWidget { background-color: transparent; border: none; outline: 0; padding: 8px 0px; }\n"
                       "QListWidget::item { color: %1; padding-left: 16px; border: none; }\n"
                       "QListWidget::item:hover { background-color: %2; }\n"
                       "QListWidget::item:selected { background-color: %3; color: %1; }\n")
            .arg(css(palette.color(QPalette::WindowText)),
                 css(AppTheme::rowMark(AppTheme::Mark::hover, colours.containerColor2)),
                 css(AppTheme::rowMark(AppTheme::Mark::selected, colours.containerColor2))));
    // Slim scroll bars for the list and the pages, which sit on the dialog's own fill.
    _frame->parentWidget()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }\n"
                       "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }\n"
                       "QScrollBar::handle { background: %1; border-radius: 2px; }\n"
                       "QScrollBar::handle:vertical { min-height: 24px; }\n"
                       "QScrollBar::handle:horizontal { min-width: 24px; }\n"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
                       "QAbstractScrollArea::corner { background: transparent; border: none; }\n")
            .arg(css(StyleSheets::withAlpha(colours.textSecondary, 0.5))));
    _list->viewport()->setAutoFillBackground(false);
}
