/*
 * Shows the sync account's form and a table of its workspaces, and runs the account's operations
 * from them. The workspaces and the login live in SyncAccount; the page adds flags for a running
 * ping or login and rebuilds the table when the account signals a change or the theme is applied.
 * Buttons and menu entries start coroutines detached, which await their work through guarded and
 * report to the user with FileManager's snack bar. The form has to be built first, since theming,
 * filling and redrawing all reach for its widgets.
 */
#include "AccountSettingsPage.h"

#include "ui/theme/WorkspaceIcons.h"
#include "core/storage/FileManager.h"
#include "core/storage/WorkspaceNames.h"
#include "core/sync/AuthService.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Contrast.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/PathRelations.h"
#include "ui/widgets/BoolDialog.h"
#include "ui/widgets/ContextMenu.h"
#include "ui/widgets/Guarded.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {
// _makeRow compares each name with this one and disables the buttons of the row that matches.
const QString configWorkspace = QStringLiteral(".config");
const QColor green(0x4C, 0xAF, 0x50);
const QColor blue(0x21, 0x96, 0xF3);
const QColor grey(0x9E, 0x9E, 0x9E);
// Takes the place of grey for the status icon and the location text of server-only rows, while
// their row fill keeps the lighter grey.
const QColor darkGrey(0x75, 0x75, 0x75);
constexpr int kAvatarSize = 32;
// The header and every row are separate layouts. They line up because they share these widths, the
// gap and the same side margins of 8.
constexpr int kNameColumn = 170;
constexpr int kStatusColumn = 110;
constexpr int kLocationColumn = 100;
constexpr int kColumnGap = 16;
// Added to the table's height, so that the horizontal scroll bar does not cover the last row.
constexpr int kScrollBarRoom = 12;

// Used at full strength for the status icon of local and synced rows, and at 10 % as the fill of
// each row.
QColor rowColour(SyncAccount::Place place)
{
    switch (place) {
    case SyncAccount::Place::both:
        return green;
    case SyncAccount::Place::local:
        return blue;
    case SyncAccount::Place::server:
        break;
    }
    return grey;
}

QString statusIcon(SyncAccount::Place place)
{
    switch (place) {
    case SyncAccount::Place::both:
        return QStringLiteral("panel_sync");
    case SyncAccount::Place::local:
        return QStringLiteral("account_computer");
    case SyncAccount::Place::server:
        break;
    }
    return QStringLiteral("account_cloud");
}

QLabel *fixedLabel(const QString &text, int width, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(width);
    return label;
}

// A text field with a leading icon that the theme tints.
QLineEdit *field(const QString &objectName, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(40);
    return edit;
}

// A disabled button ignores click() as well, so Return in the password field starts no second
// login while one is running.
void busy(QPushButton *button, bool isBusy, const QString &idle, const QString &working)
{
    button->setText(isBusy ? working : idle);
    button->setEnabled(!isBusy);
}
} // namespace

AccountSettingsPage::AccountSettingsPage(SyncAccount &account, AuthService &auth, FileManager &files,
                                         FolderRemoval removeFolder, QWidget *parent)
    : QWidget(parent), _account(&account), _auth(&auth), _files(&files), _removeFolder(std::move(removeFolder))
{
    setObjectName(QStringLiteral("accountSettingsPage"));
    // The settings view scrolls the page; only the wide table scrolls on its own.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    _buildForm(column);
    column->addStretch(1);

    AppTheme::follow(this, [this] { _applyTheme(); });
    // This also fills the table for the first time, because _applyTheme ends in _rebuildTable.
    _applyTheme();

    // Connected before the reload below is started, so that a change signalled during it is not
    // missed.
    connect(_account, &SyncAccount::workspacesChanged, this, &AccountSettingsPage::_redraw);
    connect(_account, &SyncAccount::accountChanged, this, &AccountSettingsPage::_redraw);
    // The stored account fills the form; a stored repository means a login was made.
    try {
        // savedLogin may throw. That happens before the first setText, so a failed read leaves the
        // three fields as they were built and the page still opens.
        const SyncAccount::SavedLogin saved = _account->savedLogin();
        _serverUrl->setText(saved.serverUrl);
        _email->setText(saved.email);
        _password->setText(saved.password);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error loading saved settings: ") + errorText(error));
    }
    // A constructor cannot await, so the loading runs detached and the page is shown meanwhile.
    runDetached(_account->reload(), QStringLiteral("Sync settings: loading workspaces"));
    // Brings the buttons to their idle texts and hides the workspace section when the account has
    // no repository.
    _redraw();
}

void AccountSettingsPage::_buildForm(QVBoxLayout *column)
{
    _title = new QLabel(QStringLiteral("Sync Settings"), this);
    _title->setObjectName(QStringLiteral("title"));
    column->addWidget(_title);
    column->addSpacing(24);

    // Puts a caption above a row and keeps the caption in _fieldLabels, through which _applyTheme
    // colours it.
    const auto labelled = [this, column](const QString &label, QWidget *row) {
        auto *caption = new QLabel(label, this);
        _fieldLabels << caption;
        column->addWidget(caption);
        column->addSpacing(4);
        column->addWidget(row);
        column->addSpacing(8);
    };

    auto *urlRow = new QWidget(this);
    auto *urlLayout = new QHBoxLayout(urlRow);
    urlLayout->setContentsMargins(0, 0, 0, 0);
    urlLayout->setSpacing(8);
    _serverUrl = field(QStringLiteral("serverUrlField"), QStringLiteral("https://sync.example.org"), urlRow);
    _ping = new QPushButton(QStringLiteral("Ping"), urlRow);
    _ping->setObjectName(QStringLiteral("pingButton"));
    _ping->setMinimumHeight(40);
    urlLayout->addWidget(_serverUrl, 1);
    urlLayout->addWidget(_ping);
    labelled(QStringLiteral("Server URL"), urlRow);

    _email = field(QStringLiteral("emailField"), QStringLiteral("you@example.org"), this);
    labelled(QStringLiteral("Email"), _email);

    _password = field(QStringLiteral("passwordField"), QString(), this);
    _password->setEchoMode(QLineEdit::Password);
    _eye = new QToolButton(_password);
    _eye->setObjectName(QStringLiteral("eyeButton"));
    _eye->setCursor(Qt::PointingHandCursor);
    _eye->setAutoRaise(true);
    // QLineEdit makes room at its ends for actions. Wrapped in one, the button gets its own space;
    // as a bare child it would lie over the text.
    auto *eyeAction = new QWidgetAction(_password);
    eyeAction->setDefaultWidget(_eye);
    _password->addAction(eyeAction, QLineEdit::TrailingPosition);
    labelled(QStringLiteral("Password"), _password);
    column->addSpacing(16);

    auto *buttons = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(12);
    _login = new QPushButton(QStringLiteral("Login"), buttons);
    _login->setObjectName(QStringLiteral("loginButton"));
    _login->setMinimumHeight(40);
    _logout = new QPushButton(QStringLiteral("Logout"), buttons);
    _logout->setObjectName(QStringLiteral("logoutButton"));
    _logout->setMinimumHeight(40);
    buttonRow->addWidget(_login, 1);
    buttonRow->addWidget(_logout);
    column->addWidget(buttons);

    // Made once and then only shown or hidden by _redraw; the rows inside it are what gets
    // replaced.
    _section = new QWidget(this);
    _section->setObjectName(QStringLiteral("workspaceSection"));
    auto *sectionLayout = new QVBoxLayout(_section);
    sectionLayout->setContentsMargins(0, 32, 0, 16);
    sectionLayout->setSpacing(0);
    _sectionHeading = new QLabel(QStringLiteral("Workspace Sync Status"), _section);
    _sectionHeading->setAlignment(Qt::AlignHCenter);
    _sectionText = new QLabel(QStringLiteral("Manage workspace synchronization with the server:"), _section);
    _sectionText->setAlignment(Qt::AlignHCenter);
    _tableScroll = new QScrollArea(_section);
    // The table grows with the page, and scrolls sideways once the page is narrower than the fixed
    // columns need.
    _tableScroll->setWidgetResizable(true);
    _tableScroll->setFrameShape(QFrame::NoFrame);
    _tableScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With neither the area nor its viewport filled, the page's background shows around the
    // table's rounded corners.
    _tableScroll->setAutoFillBackground(false);
    _tableScroll->viewport()->setAutoFillBackground(false);
    _table = new QWidget(_tableScroll);
    _table->setObjectName(QStringLiteral("workspaceTable"));
    _tableScroll->setWidget(_table);
    _tableLayout = new QVBoxLayout(_table);
    _tableLayout->setContentsMargins(8, 8, 8, 8);
    _tableLayout->setSpacing(4);
    sectionLayout->addWidget(_sectionHeading);
    sectionLayout->addSpacing(8);
    sectionLayout->addWidget(_sectionText);
    sectionLayout->addSpacing(16);
    sectionLayout->addWidget(_tableScroll);
    column->addWidget(_section);

    connect(_ping, &QPushButton::clicked, this,
            [this] { runDetached(pingServer(), QStringLiteral("Sync settings: ping")); });
    connect(_login, &QPushButton::clicked, this,
            [this] { runDetached(saveSettings(), QStringLiteral("Sync settings: login")); });
    // Goes through the button rather than saveSettings, so a disabled Login button stops the
    // Return key too.
    connect(_password, &QLineEdit::returnPressed, _login, &QPushButton::click);
    connect(_logout, &QPushButton::clicked, this, &AccountSettingsPage::logout);
    connect(_eye, &QToolButton::clicked, this, [this] {
        _obscurePassword = !_obscurePassword;
        _password->setEchoMode(_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
        // Run for the eye's icon and tooltip, which depend on _obscurePassword; the rest is styled
        // again with the same values.
        _applyTheme();
    });
}

// Runs at construction, on a theme change and at each click on the eye. Everything in it must
// therefore replace what the previous run set, not add to it.
void AccountSettingsPage::_applyTheme()
{
    const QPalette pal = palette();
    const CustomColors colors = customColors();
    const QColor text = pal.color(QPalette::WindowText);
    const QColor primary = pal.color(QPalette::Highlight);
    QFont titleFont = font();
    // Taken from the page's font and not from the label's own, or the title would grow with every
    // run. A page font of 10 points gives a title of 16 and a heading of 12.5.
    titleFont.setPointSizeF(font().pointSizeF() * 1.6);
    _title->setFont(titleFont);
    QFont headingFont = font();
    headingFont.setPointSizeF(font().pointSizeF() * 1.25);
    headingFont.setBold(true);
    _sectionHeading->setFont(headingFont);
    for (QLabel *label : std::as_const(_fieldLabels))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(StyleSheets::css(colors.textSecondary)));

    const QString fields = StyleSheets::outlinedField(QStringLiteral("QLineEdit"),
                                                      StyleSheets::themedFieldColours(pal), 8, QMargins(8, 6, 8, 6));
    // The three fields share one sheet, so a change of margins or radius reaches them together.
    for (QLineEdit *edit : {_serverUrl, _email, _password})
        edit->setStyleSheet(fields);
    // Gives the field its leading icon in the present colour. The property marks the actions added
    // here, so that only those are taken off before the new one goes in, and the eye's action in
    // the password field stays.
    const auto lead = [&](QLineEdit *edit, const QString &icon) {
        for (QAction *action : edit->actions())
            if (action->property("leadingIcon").toBool())
                edit->removeAction(action);
        QAction *action = edit->addAction(workspaceButtonIcon(icon, 18, colors.textSecondary), QLineEdit::LeadingPosition);
        action->setProperty("leadingIcon", true);
    };
    lead(_serverUrl, QStringLiteral("account_cloud"));
    lead(_email, QStringLiteral("account_mail"));
    lead(_password, QStringLiteral("account_lock"));
    // Icon and tooltip tell what the next click does, not how things stand: "Show password"
    // appears while the password is hidden.
    _eye->setIcon(workspaceButtonIcon(_obscurePassword ? QStringLiteral("account_eye") : QStringLiteral("account_eye_off"),
                                      18, colors.textSecondary));
    _eye->setToolTip(_obscurePassword ? QStringLiteral("Show password") : QStringLiteral("Hide password"));

    // A template for the three buttons: %1 is the background, %2 the text and %3 the text while
    // disabled.
    const QString button = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                                          " padding: 0 16px; }"
                                          "QPushButton:disabled { color: %3; }");
    _ping->setStyleSheet(button.arg(StyleSheets::css(colors.containerColor1), StyleSheets::css(text),
                                    StyleSheets::css(colors.textSecondary)));
    _ping->setIcon(workspaceButtonIcon(QStringLiteral("panel_sync"), 18, text));
    _login->setStyleSheet(button.arg(StyleSheets::css(primary),
                                     StyleSheets::css(pal.color(QPalette::HighlightedText)),
                                     StyleSheets::css(StyleSheets::withAlpha(pal.color(QPalette::HighlightedText), 0.6))));
    _login->setIcon(workspaceButtonIcon(QStringLiteral("editor_save"), 18, pal.color(QPalette::HighlightedText)));
    // A red deep enough for white text to read on it.
    _logout->setStyleSheet(button.arg(StyleSheets::css(QColor(0xD3, 0x2F, 0x2F)), QStringLiteral("white"),
                                      QStringLiteral("white")));
    _logout->setIcon(workspaceButtonIcon(QStringLiteral("account_logout"), 18, Qt::white));
    // The selector by object name keeps the border on the table itself. A sheet without it would
    // also apply to the labels and rows inside.
    _table->setStyleSheet(
        QStringLiteral("#workspaceTable { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(StyleSheets::css(StyleSheets::withAlpha(colors.containerColor1, 0.3)),
                 StyleSheets::css(StyleSheets::withAlpha(colors.iconColor, 0.4))));
    // Rows take their colours, icons and avatars when they are made, so a new theme reaches them
    // only by making them again.
    _rebuildTable();
}

QString AccountSettingsPage::statusText(Place place)
{
    switch (place) {
    case Place::both:
        return QStringLiteral("Synced");
    case Place::local:
        return QStringLiteral("Local Only");
    case Place::server:
        break;
    }
    return QStringLiteral("Server Only");
}

QString AccountSettingsPage::locationText(Place place)
{
    switch (place) {
    case Place::both:
        // The ampersand is drawn as written, because a QLabel without a buddy does not read it as
        // a shortcut mark.
        return QStringLiteral("Local&Server");
    case Place::local:
        return QStringLiteral("Local");
    case Place::server:
        break;
    }
    return QStringLiteral("Server");
}

// Brings buttons, section and table in line with the flags and the account. Code that changes
// _isPinging or _isLoading has to call it afterwards, as the flags announce nothing themselves.
void AccountSettingsPage::_redraw()
{
    busy(_ping, _isPinging, QStringLiteral("Ping"), QStringLiteral("Pinging..."));
    busy(_login, _isLoading, QStringLiteral("Login"), QStringLiteral("Logging in..."));
    // The table below is rebuilt even while hidden, so it is current when the section appears.
    _section->setVisible(_account->hasRepository());
    _rebuildTable();
}

void AccountSettingsPage::_rebuildTable()
{
    // takeAt only hands the item over. The layout item does not own its widget, so both are
    // deleted, and deleting a row's widget takes its labels and buttons along.
    while (QLayoutItem *item = _tableLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList names = _account->workspaces();

    // One centred line in place of the header and rows, for a list that is loading or empty.
    const auto centred = [this](const QString &text) {
        auto *label = new QLabel(text, _table);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(24, 24, 24, 24);
        _tableLayout->addWidget(label);
    };
    // Tested before the empty list: while the names are still being fetched the list may be empty,
    // and "No workspaces found" would be a wrong answer.
    if (isLoadingWorkspaces()) {
        centred(QStringLiteral("Loading workspaces..."));
    } else if (names.isEmpty()) {
        centred(QStringLiteral("No workspaces found"));
    } else {
        auto *header = new QWidget(_table);
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(8, 4, 8, 4);
        headerRow->setSpacing(kColumnGap);
        QFont bold = font();
        bold.setBold(true);
        // Must keep the order of the cells in _makeRow, as only position ties a title to its
        // column.
        for (const auto &[title, width] : {std::pair{QStringLiteral("Workspace"), kNameColumn},
                                          std::pair{QStringLiteral("Status"), kStatusColumn},
                                          std::pair{QStringLiteral("Location"), kLocationColumn}}) {
            QLabel *label = fixedLabel(title, width, header);
            label->setFont(bold);
            headerRow->addWidget(label);
        }
        auto *actions = new QLabel(QStringLiteral("Actions"), header);
        actions->setFont(bold);
        headerRow->addWidget(actions, 1);
        _tableLayout->addWidget(header);
        for (const QString &name : names)
            _tableLayout->addWidget(_makeRow(name, _account->placeOf(name)));
    }
    // The page scrolls as a whole: the table shows every row, with room for its own
    // horizontal scroll bar. Measured once the new rows are shown, on the next turn.
    QTimer::singleShot(0, this, [this] { _tableScroll->setFixedHeight(_table->sizeHint().height() + kScrollBarRoom); });
    // Sent before the timer above has run, so a receiver finds the new rows but still the old
    // height of the table.
    emit redrawn();
}

// Builds one row from left to right: avatar and name, status, location, then the buttons. The
// place decides the colours, the texts and which main button appears.
QWidget *AccountSettingsPage::_makeRow(const QString &name, Place place)
{
    auto *row = new QWidget(_table);
    row->setObjectName(QStringLiteral("workspaceRow"));
    // All rows share one object name, so this property is what tells them apart.
    row->setProperty("workspaceName", name);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("#workspaceRow { background: %1; border-radius: 6px; }")
                           .arg(StyleSheets::css(StyleSheets::withAlpha(rowColour(place), 0.1))));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(kColumnGap);

    auto *nameCell = new QWidget(row);
    nameCell->setFixedWidth(kNameColumn);
    auto *nameLayout = new QHBoxLayout(nameCell);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(12);
    nameLayout->addWidget(_avatar(name));
    auto *nameLabel = new QLabel(name, nameCell);
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    nameLabel->setFont(medium);
    nameLayout->addWidget(nameLabel, 1);
    layout->addWidget(nameCell);

    const QColor statusColour = place == Place::server ? darkGrey : rowColour(place);
    auto *statusCell = new QWidget(row);
    statusCell->setFixedWidth(kStatusColumn);
    auto *statusLayout = new QHBoxLayout(statusCell);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    auto *icon = new QLabel(statusCell);
    icon->setPixmap(workspaceIcon(statusIcon(place), 16, statusColour, devicePixelRatioF()));
    statusLayout->addWidget(icon);
    statusLayout->addWidget(new QLabel(statusText(place), statusCell), 1);
    layout->addWidget(statusCell);

    QLabel *location = fixedLabel(locationText(place), kLocationColumn, row);
    location->setFont(medium);
    // The place's colour, deepened where it would not read on the row (green on a light dialog).
    const CustomColors colors = customColors();
    // The background that truly lies behind the text: the table's 30 % fill over the panel colour,
    // then the row's 10 % tint over that. The two shares must match the style sheets of the table
    // and the row, or the contrast would be measured against a colour that is not on the screen.
    const QColor table = Contrast::over(StyleSheets::withAlpha(colors.containerColor1, 0.3), colors.containerColor2);
    const QColor rowFill = Contrast::over(StyleSheets::withAlpha(rowColour(place), 0.1), table);
    location->setStyleSheet(QStringLiteral("color: %1;").arg(StyleSheets::css(
        Contrast::readable(statusColour, {rowFill}, {palette().color(QPalette::WindowText)}))));
    layout->addWidget(location);

    // This row keeps its buttons in view but disabled, with a tooltip that gives the refusal in
    // place of the action.
    const bool isConfig = name == configWorkspace;
    const QColor iconColour = palette().color(QPalette::WindowText);
    // Makes a button, adds it to the row and returns it for connecting. It captures locals by
    // reference, so it may be used only until _makeRow returns.
    const auto action = [&](const QString &objectName, const QString &iconName, const QString &tip,
                            const QString &refusal) {
        auto *button = new QToolButton(row);
        button->setObjectName(objectName);
        button->setAutoRaise(true);
        button->setIcon(workspaceButtonIcon(iconName, 20, iconColour));
        button->setToolTip(isConfig ? refusal : tip);
        button->setEnabled(!isConfig);
        layout->addWidget(button);
        return button;
    };
    // Called while the row is being built, not at the click; the function it returns is what the
    // click runs.
    const auto start = [this](WorkspaceOperation operation, const QString &name, const char *what) {
        return _starter(operation, name, what);
    };
    // A row has a single place, so just one of the next three buttons is made: download, upload or
    // sync.
    if (place == Place::server)
        connect(action(QStringLiteral("downloadButton"), QStringLiteral("account_download"),
                       QStringLiteral("Download from server"), QStringLiteral("Cannot download .config workspace")),
                &QToolButton::clicked, this, start(&AccountSettingsPage::downloadWorkspace, name, "download"));
    if (place == Place::local)
        connect(action(QStringLiteral("uploadButton"), QStringLiteral("account_upload"),
                       QStringLiteral("Upload to server"), QStringLiteral("Cannot upload .config workspace")),
                &QToolButton::clicked, this, start(&AccountSettingsPage::uploadWorkspace, name, "upload"));
    if (place == Place::both)
        connect(action(QStringLiteral("syncButton"), QStringLiteral("panel_sync"), QStringLiteral("Sync workspace"),
                       QStringLiteral("Cannot sync .config workspace")),
                &QToolButton::clicked, this, start(&AccountSettingsPage::syncWorkspace, name, "sync"));
    QToolButton *more = action(QStringLiteral("moreButton"), QStringLiteral("account_more"), QStringLiteral("More options"),
                               QStringLiteral("Cannot edit .config workspace"));
    // The place is turned into two answers, whether a local copy and whether a server copy exists:
    // both gives true and true, local true and false, server false and true.
    connect(more, &QToolButton::clicked, this, [this, name, place, more] {
        _showWorkspaceMenu(name, place != Place::server, place != Place::local, more);
    });
    layout->addStretch(1);
    return row;
}

// Draws the workspace's picture in a circle, or its initials on the highlight colour when there is
// no picture. The label starts as a child of the page and becomes the name cell's child when it is
// added to that layout, so it is deleted with the row.
QWidget *AccountSettingsPage::_avatar(const QString &name)
{
    auto *avatar = new QLabel(this);
    avatar->setFixedSize(kAvatarSize, kAvatarSize);
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: at a ratio of 1.5 the 32 become 48. With the ratio set on the
    // pixmap, the painting below still counts in logical pixels up to 32.
    QPixmap circle(QSize(kAvatarSize, kAvatarSize) * ratio);
    circle.setDevicePixelRatio(ratio);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, kAvatarSize, kAvatarSize));
    const QString folder = _account->localFolder(name);
    // An empty folder path skips the search for a picture. A null image then leads to the
    // initials.
    const QImage picture =
        folder.isEmpty() ? QImage() : workspacePictureSquare(folder, kAvatarSize, ratio);
    if (!picture.isNull()) {
        painter.setClipPath(clip);
        painter.drawImage(QRectF(0, 0, kAvatarSize, kAvatarSize), picture);
    } else {
        painter.fillPath(clip, palette().color(QPalette::Highlight));
        QFont initials = font();
        initials.setPixelSize(16);
        initials.setBold(true);
        painter.setFont(initials);
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(QRectF(0, 0, kAvatarSize, kAvatarSize), Qt::AlignCenter, getInitials(name));
    }
    // The painter is ended before the pixmap is handed to the label, since a pixmap should not be
    // copied while it is being painted on.
    painter.end();
    avatar->setPixmap(circle);
    return avatar;
}

// Wraps an operation, given as a pointer to a member function, for a button or menu entry. The
// result may be kept longer than the page lives, hence the QPointer: once the page is gone,
// calling it does nothing. The text in what is held as a bare pointer, so callers pass string
// literals.
std::function<void()> AccountSettingsPage::_starter(WorkspaceOperation operation, const QString &name,
                                                   const char *what)
{
    QPointer<AccountSettingsPage> self(this);
    return [self, operation, name, what] {
        if (self)
            runDetached((self->*operation)(name), QStringLiteral("Sync settings: ") + QLatin1String(what));
    };
}

// Offers only what the place allows. A local workspace gets "Open in File Manager" and "Remove
// from Local", a server-only one just "Remove from Server", and one in both places all four
// entries.
void AccountSettingsPage::_showWorkspaceMenu(const QString &name, bool isLocal, bool isOnServer, QWidget *anchor)
{
    const auto run = [this, name](WorkspaceOperation operation, const char *what) {
        return _starter(operation, name, what);
    };
    QList<ContextMenuItem> items;
    if (isLocal)
        items << ContextMenuItem{QStringLiteral("Open in File Manager"), run(&AccountSettingsPage::openWorkspace, "open")};
    if (isLocal && isOnServer)
        items << ContextMenuItem{QStringLiteral("Force Sync"), run(&AccountSettingsPage::forceSyncWorkspace, "force sync")};
    if (isLocal)
        items << ContextMenuItem{QStringLiteral("Remove from Local"),
                                 run(&AccountSettingsPage::removeLocalWorkspace, "remove local")};
    if (isOnServer)
        items << ContextMenuItem{QStringLiteral("Remove from Server"),
                                 run(&AccountSettingsPage::removeServerWorkspace, "remove from server")};
    // The menu's position is given in global coordinates, at the top left corner of the button.
    ContextMenu::show(anchor, anchor->mapToGlobal(QPoint(0, 0)), items);
}

void AccountSettingsPage::_showSnackBar(const QString &message, bool isError)
{
    _files->showSnackBar(message, isError);
}

// Shows the reason when the inputs are refused, so a caller only has to stop on false.
bool AccountSettingsPage::_validateInputs()
{
    const std::optional<QString> refusal =
        SyncAccount::refusal(_serverUrl->text(), _email->text(), _password->text());
    if (refusal)
        _showSnackBar(*refusal, true);
    return !refusal;
}

// Asks the address as typed, not the saved one, so a server can be tried before logging in.
QCoro::Task<> AccountSettingsPage::pingServer()
{
    const QString url = _serverUrl->text();
    if (url.isEmpty()) {
        _showSnackBar(QStringLiteral("Please enter a server URL"), true);
        co_return;
    }
    // The flag ends a second call while the first still waits, whatever started it.
    if (_isPinging)
        co_return;
    _isPinging = true;
    _redraw();
    try {
        QCoro::Task<AuthService::PingAnswer> ping = _auth->ping(url);
        const AuthService::PingAnswer answer = co_await guarded(this, ping);
        _showSnackBar(QStringLiteral("Server is reachable\nIt answered in %1 ms.").arg(answer.milliseconds), false);
    } catch (const std::exception &error) {
        _showSnackBar(QStringLiteral("Server is not reachable\n") + errorText(error), true);
    }
    // Success and a caught error both arrive here, so the button works again after a failed ping
    // too.
    _isPinging = false;
    _redraw();
}

QCoro::Task<> AccountSettingsPage::saveSettings()
{
    // The inputs are checked before the flag, so a refusal is shown even when a login is already
    // running.
    if (!_validateInputs() || _isLoading)
        co_return;
    _isLoading = true;
    _redraw();
    try {
        // The account is saved even when the page has gone by the time the server answers.
        QCoro::Task<> login = _account->logIn(_serverUrl->text(), _email->text(), _password->text());
        co_await guarded(this, login);
        _showSnackBar(QStringLiteral("Settings saved and login successful"), false);
    } catch (const std::exception &error) {
        _showSnackBar(QStringLiteral("Login failed: ") + exceptionText(error), true);
    }
    _isLoading = false;
    _redraw();
}

// Runs without waiting. Only the password is cleared, so the server URL and email stay for the
// next login, and after a failure the password stays as well. There is no _redraw here: the page
// follows the account's signals connected in the constructor.
void AccountSettingsPage::logout()
{
    try {
        _account->logOut();
    } catch (const std::exception &error) {
        _showSnackBar(QStringLiteral("Logout failed: ") + errorText(error), true);
        return;
    }
    _password->clear();
    _showSnackBar(QStringLiteral("Logged out successfully"), false);
}

// Awaits work and shows one of two messages. The task and the texts are taken by value because the
// coroutine goes on after its caller has returned. An error is shown and not passed on, so
// awaiting this task does not tell success from failure.
QCoro::Task<> AccountSettingsPage::_reported(QCoro::Task<> work, QString success, QString failurePrefix)
{
    try {
        co_await guarded(this, work);
        _showSnackBar(success, false);
    } catch (const std::exception &error) {
        _showSnackBar(failurePrefix + errorText(error), true);
    }
}

// Not a coroutine itself: it passes on the task of _reported, as do upload, sync and force sync
// below.
QCoro::Task<> AccountSettingsPage::downloadWorkspace(QString name)
{
    return _reported(_account->download(name), QStringLiteral("Workspace downloaded successfully: ") + name,
                     QStringLiteral("Failed to download workspace: "));
}

QCoro::Task<> AccountSettingsPage::uploadWorkspace(QString name)
{
    return _reported(_account->upload(name), QStringLiteral("Workspace uploaded successfully: ") + name,
                     QStringLiteral("Failed to upload workspace: "));
}

QCoro::Task<> AccountSettingsPage::syncWorkspace(QString name)
{
    return _reported(_account->sync(name), QStringLiteral("Workspace synced successfully: ") + name,
                     QStringLiteral("Failed to sync workspace: "));
}

QCoro::Task<> AccountSettingsPage::forceSyncWorkspace(QString name)
{
    return _reported(_account->forceSync(name), QStringLiteral("Force sync completed: ") + name,
                     QStringLiteral("Force sync failed: "));
}

// Asks first, and calls the account only after a yes.
QCoro::Task<> AccountSettingsPage::removeServerWorkspace(QString name)
{
    QCoro::Task<std::optional<bool>> question = BoolDialog::ask(
        this, QStringLiteral("Remove %1 from the server?").arg(name),
        QStringLiteral("Its copy on the server is deleted for every computer that syncs it. The folder on this "
                       "computer stays."));
    const std::optional<bool> yes = co_await guarded(this, question);
    // A dialog closed without an answer gives no value, which counts as a no.
    if (!yes.value_or(false))
        co_return;
    QCoro::Task<> removal = _reported(_account->removeFromServer(name), QStringLiteral("Server workspace removed: ") + name,
                                      QStringLiteral("Failed to remove server workspace: "));
    co_await guarded(this, removal);
}

// Finds the folder, has it removed, and only then makes the account forget it. Each step ends the
// method when it yields nothing to go on with.
QCoro::Task<> AccountSettingsPage::removeLocalWorkspace(QString name)
{
    try {
        QCoro::Task<std::optional<QString>> lookup = _account->folderOf(name);
        const std::optional<QString> folder = co_await guarded(this, lookup);
        if (!folder) {
            _showSnackBar(QStringLiteral("Workspace directory not found: ") + name, true);
            co_return;
        }
        // A folder outside the app's own counts as imported. With an app folder of
        // "/home/me/Notes", "/home/me/Notes/Work" is not imported and "/srv/Work" is, so the user
        // is warned that the original goes to the trash.
        const bool imported = !isSameOrInside(*folder, _files->appFolder());
        // For the messages only; the removal gets the folder path as it was found.
        const QString where = QDir::toNativeSeparators(*folder);
        // Giving both values to one arg call fills the markers in a single pass, so a workspace
        // name that contains "%2" stays as it is.
        const QString message =
            imported ? QStringLiteral("%1 is an imported folder: the folder itself, %2, and everything in it will be "
                                      "moved to the trash, not only taken off the list. The copy on the server stays.")
                           .arg(name, where)
                     : QStringLiteral("The folder %1 and everything in it will be moved to the trash. The copy on "
                                      "the server stays.")
                           .arg(where);
        const QString title = QStringLiteral("Remove %1 from this computer?").arg(name);
        // The function passed to the constructor receives the title and message along with the
        // folder, and answers whether the folder was removed.
        QCoro::Task<bool> removal = _removeFolder(*folder, title, message);
        const bool removed = co_await guarded(this, removal);
        // A false ends here without a message, and the workspace stays known to the account.
        if (!removed)
            co_return;
        // Must follow the removal: done earlier, a removal that was declined or failed would leave
        // the folder on disk but unknown to the account.
        _account->forgetLocal(name);
        _showSnackBar(QStringLiteral("Local workspace removed: ") + name, false);
    } catch (const std::exception &error) {
        _showSnackBar(QStringLiteral("Error removing local workspace: ") + errorText(error), true);
    }
}

QCoro::Task<> AccountSettingsPage::openWorkspace(QString name)
{
    try {
        QCoro::Task<std::optional<QString>> lookup = _account->folderOf(name);
        const std::optional<QString> folder = co_await guarded(this, lookup);
        // Thrown and not shown directly, so a missing folder goes through the same catch, with the
        // same prefix, as a failed opening.
        if (!folder)
            throw NimbrelError(QStringLiteral("Workspace directory not found: ") + name);
        QCoro::Task<> opening = _files->openDirectoryInExplorer(*folder);
        // Success shows no message here; only failures are reported.
        co_await guarded(this, opening);
    } catch (const std::exception &error) {
        _showSnackBar(QStringLiteral("Error opening workspace: ") + errorText(error), true);
    }
}
