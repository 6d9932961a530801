/*
 * Builds a settings page with a check box for showing config folders and a table of the registry's
 * workspace folders with their size and last change. The constructor lays everything out with the
 * table hidden behind a busy indicator, hooks up theme changes, reads the stored check box state
 * and starts the load without waiting for it. The load reads the folders one after the other and
 * hands over the rows only when all are gathered; then the cells are built, the table takes the
 * indicator's place and loaded() is emitted. Theme changes redo the style sheet and button icons
 * on the cells already there, without reading the folders again.
 */
#include "WorkspacesSettings.h"

#include "ui/theme/WorkspaceIcons.h"
#include "ui/settings/SettingsStyle.h"
#include "core/storage/WorkspaceRegistry.h"
#include "core/storage/WorkspaceNames.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/FileSize.h"
#include "ui/widgets/BusyIndicator.h"
#include "ui/widgets/Guarded.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Used both as the style sheet's padding for text cells and as the layout margin of the cell
// widgets, so texts, header and widgets line up from one value.
constexpr int kCellPadding = 16;
constexpr int kAvatarSpace = 12;
constexpr int kMoreIconSize = 24;
// Shown where a size or time could not be read, rather than a number that would mislead.
const QString kUnknown = QStringLiteral("Unknown");

// The icon is made in the theme's icon colour of the moment and does not follow later changes, so
// the constructor's theme callback asks for a new one and sets it on each existing button.
QIcon moreIcon()
{
    return workspaceButtonIcon(QStringLiteral("settings_more"), kMoreIconSize, customColors().iconColor);
}

// Gives a cell's widget the whole cell: the cell padding of the style sheet is for texts,
// and the widgets keep the same padding themselves.
class WholeCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The table positions cell widgets through the same delegate call as editors, so this takes
    // effect although editing is switched off.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        editor->setGeometry(option.rect);
    }
};

QTableWidgetItem *textItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Enabled alone keeps the text in its normal colour while the cell can be neither selected nor
    // edited. The caller passes the item to the table, which then owns it.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}
} // namespace

// Picture and initials are worked out once, here, for the pixel ratio at construction. A null
// picture is no error: painting then falls back to the initials.
WorkspaceAvatar::WorkspaceAvatar(const QString &folder, const QString &name, QWidget *parent)
    : QWidget(parent), _picture(workspacePictureSquare(folder, kDiameter, devicePixelRatioF())), _initials(getInitials(name))
{
    setObjectName(QStringLiteral("workspaceAvatar"));
    setFixedSize(kDiameter, kDiameter);
    // The initials' circle takes its colours from the theme at each paint.
    AppTheme::follow(this, [this] { update(); });
}

void WorkspaceAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect circle = rect();
    if (!_picture.isNull()) {
        QPainterPath clip;
        clip.addEllipse(QRectF(circle));
        painter.setClipPath(clip);
        // Drawn into the widget's rectangle rather than at the image's own size, because an image
        // made for a pixel ratio of 2 has more pixels than the widget has logical units.
        painter.drawImage(circle, _picture);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(customColors().buttonBackgroundColor);
    painter.drawEllipse(circle);
    QFont face = font();
    // A pixel size, unlike a point size, stays in proportion to the fixed diameter whatever the
    // screen's DPI.
    face.setPixelSize(16);
    face.setBold(true);
    painter.setFont(face);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, _initials);
}

WorkspacesSettings::WorkspacesSettings(WorkspaceRegistry &workspaces, QWidget *parent)
    : QWidget(parent), _workspaces(workspaces), _checkBox(new QCheckBox(this)), _busy(new BusyIndicator(this)), _table(new QTableWidget(this))
{
    setObjectName(QStringLiteral("workspacesSettings"));
    using SettingsStyle::Style;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("showConfigFilesCard"));
    card->setProperty("themeRole", QStringLiteral("card"));
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 16, 16, 16);
    cardRow->setSpacing(8);
    _checkBox->setObjectName(QStringLiteral("showConfigFilesCheckBox"));
    _checkBox->setAccessibleName(QStringLiteral("Show Config Files"));
    _checkBox->setCursor(Qt::PointingHandCursor);
    cardRow->addWidget(_checkBox, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(SettingsStyle::label(QStringLiteral("Show Config Files"), Style::titleMedium, card));
    texts->addWidget(SettingsStyle::label(QStringLiteral("Display configuration folders in the workspace list"),
                                          Style::bodySmall, card));
    cardRow->addLayout(texts, 1);
    column->addWidget(card);

    column->addSpacing(24);
    QLabel *heading = SettingsStyle::label(QStringLiteral("Local Workspaces"), Style::titleLarge, this);
    heading->setObjectName(QStringLiteral("workspacesHeading"));
    column->addWidget(heading);
    column->addSpacing(16);
    column->addWidget(_busy, 0, Qt::AlignHCenter | Qt::AlignTop);

    _table->setObjectName(QStringLiteral("workspacesTable"));
    _table->setColumnCount(5);
    _table->setHorizontalHeaderLabels({QStringLiteral("Workspace"), QStringLiteral("Location"), QStringLiteral("Size"),
                                       QStringLiteral("Last Modified"), QString()});
    _table->verticalHeader()->hide();
    // Rows keep exactly kRowHeight; the table's height in _fillTable is computed from that and
    // would be wrong if rows could grow.
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _table->horizontalHeader()->setHighlightSections(false);
    _table->horizontalHeader()->setSectionsClickable(false);
    _table->setShowGrid(false);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->setFrameShape(QFrame::NoFrame);
    // A view does not take ownership of its delegates, so the table is made the parent; one
    // instance serves both widget columns.
    auto *wholeCell = new WholeCellDelegate(_table);
    _table->setItemDelegateForColumn(workspaceColumn, wholeCell);
    _table->setItemDelegateForColumn(moreColumn, wholeCell);
    _table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _table->hide();
    column->addWidget(_table);
    column->addStretch(1);

    _applyTableStyle();
    // The style sheet and the icons hold fixed colours, so both are made again. The buttons are
    // looked up at each change because the rows come only after the load; until then the search
    // finds none.
    AppTheme::follow(this, [this] {
        _applyTableStyle();
        const QIcon more = moreIcon();
        for (auto *button : _table->findChildren<QToolButton *>(QStringLiteral("moreButton")))
            button->setIcon(more);
    });

    connect(_checkBox, &QCheckBox::toggled, this, &WorkspacesSettings::updateShowConfigFiles);
    _loadShowConfigFiles();
    runDetached(_loadWorkspaces(), QStringLiteral("Workspaces settings: load"));
}

void WorkspacesSettings::_loadShowConfigFiles()
{
    _showConfigFiles = _workspaces.showConfigFiles();
    // Without the blocker, showing the stored value would fire toggled and write that same value
    // straight back to the registry.
    const QSignalBlocker quiet(_checkBox);
    _checkBox->setChecked(_showConfigFiles);
}

// _showConfigFiles changes only after the registry has accepted the value, so on failure it still
// holds what to return to. With false stored, ticking the box calls this with true; if the write
// throws, the box is unticked again and the field stays false. The blocker keeps that reset from
// calling this method a second time.
void WorkspacesSettings::updateShowConfigFiles(bool value)
{
    try {
        // The side rail hears of it from the registry and shows or hides ".config".
        _workspaces.setShowConfigFiles(value);
    } catch (const std::exception &error) {
        // Nothing was stored: the box goes back to what the configuration holds.
        _workspaces.files().showSnackBar(QStringLiteral("Error saving settings: ") + errorText(error), true);
        const QSignalBlocker quiet(_checkBox);
        _checkBox->setChecked(_showConfigFiles);
        return;
    }
    _showConfigFiles = value;
    // A click has already set the box; this is for a direct call, where the box may still show the
    // old value.
    if (_checkBox->isChecked() != value) {
        const QSignalBlocker quiet(_checkBox);
        _checkBox->setChecked(value);
    }
}

QCoro::Task<> WorkspacesSettings::_loadWorkspaces()
{
    const QStringList folders = _workspaces.allFolders();
    QList<Row> rows;
    for (const QString &folder : std::as_const(folders)) {
        Row row{folder, {}, {}};
        // Each failure has been printed by the file manager; the row says the value is unknown.
        try {
            QCoro::Task<qint64> size = FileManager::getFolderSize(folder);
            row.size = co_await guarded(this, size);
        } catch (const std::exception &) {
        }
        // Size and time have separate try blocks, so one failure does not cost the other: a folder
        // whose size cannot be read may still show "Yesterday".
        try {
            QCoro::Task<QDateTime> lastModified = FileManager::getLastModified(folder);
            row.lastModified = co_await guarded(this, lastModified);
        } catch (const std::exception &) {
        }
        rows << row;
    }
    // The rows are replaced in one go and the table filled before loaded() fires, so a listener
    // finds complete rows and never a half-read list.
    _rows = rows;
    _isLoading = false;
    _fillTable();
    emit loaded();
}

void WorkspacesSettings::_fillTable()
{
    // Taken once, so the ages in all rows are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const QIcon more = moreIcon();
    _table->clearContents();
    _table->setRowCount(int(_rows.size()));
    for (int i = 0; i < _rows.size(); ++i) {
        const Row &row = _rows.at(i);
        const QString name = workspaceNameOf(row.folder);

        auto *workspace = new QWidget;
        auto *line = new QHBoxLayout(workspace);
        line->setContentsMargins(kCellPadding, 0, kCellPadding, 0);
        line->setSpacing(kAvatarSpace);
        line->addWidget(new WorkspaceAvatar(row.folder, name, workspace));
        auto *nameLabel = new QLabel(name, workspace);
        nameLabel->setObjectName(QStringLiteral("workspaceName"));
        // A folder name that looks like markup, such as "<b>x</b>", is shown letter by letter
        // instead of being rendered.
        nameLabel->setTextFormat(Qt::PlainText);
        line->addWidget(nameLabel, 1);
        // The table becomes the owner of the widget, which was created without a parent.
        _table->setCellWidget(i, workspaceColumn, workspace);

        _table->setItem(i, locationColumn, textItem(QDir::toNativeSeparators(row.folder)));
        // The test is whether a size was read, not whether it is above zero: a folder of 0 bytes
        // still goes to formatFileSize.
        _table->setItem(i, sizeColumn, textItem(row.size ? formatFileSize(*row.size) : kUnknown));
        _table->setItem(i, lastModifiedColumn,
                        textItem(row.lastModified ? formatLastModified(*row.lastModified, now) : kUnknown));

        auto *moreCell = new QWidget;
        auto *moreLine = new QHBoxLayout(moreCell);
        moreLine->setContentsMargins(kCellPadding, 0, kCellPadding, 0);
        auto *button = new QToolButton(moreCell);
        button->setObjectName(QStringLiteral("moreButton"));
        button->setIcon(more);
        button->setIconSize(QSize(kMoreIconSize, kMoreIconSize));
        // 24 + 8 = 32 pixels leaves the 4 pixels of style sheet padding on each side of the icon,
        // and the style sheet's radius of 16 is half of that, so the hover mark is a circle.
        // Change these together.
        button->setFixedSize(kMoreIconSize + 8, kMoreIconSize + 8);
        button->setAutoRaise(true);
        button->setToolTip(QStringLiteral("More"));
        button->setAccessibleName(QStringLiteral("More"));
        moreLine->addWidget(button, 0, Qt::AlignCenter);
        _table->setCellWidget(i, moreColumn, moreCell);
        // Polished in place, so the columns are measured in the fonts the rows show.
        workspace->ensurePolished();
        moreCell->ensurePolished();
    }
    _table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    // As tall as its rows and the sideways scroll bar, which sits right under them; the page
    // scrolls when that is more than it shows.
    _table->ensurePolished();
    // The header's minimum height of 48 pixels comes from the style sheet, which counts in its
    // size hint only once it is polished.
    _table->horizontalHeader()->ensurePolished();
    _table->horizontalScrollBar()->ensurePolished();
    // With no rows this leaves the header and the scroll bar's strip. The strip is counted even
    // when the columns fit and no bar shows.
    _table->setFixedHeight(_table->horizontalHeader()->sizeHint().height() + kRowHeight * _table->rowCount() +
                           _table->horizontalScrollBar()->sizeHint().height() + 2 * _table->frameWidth());
    _busy->hide();
    _table->show();
}

void WorkspacesSettings::_applyTableStyle()
{
    using StyleSheets::css;
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    const QColor divider = SettingsStyle::dividerColor();
    // The order of the arg calls matters, as each fills the lowest markers left: the two colours
    // take %1 and %2 together, then the padding takes %3 and the hover colour %4.
    _table->setStyleSheet(
        QStringLiteral("QTableWidget { background-color: transparent; color: %1; border: none; }\n"
                       "QTableWidget::item { border-bottom: 1px solid %2; padding: 0px %3px; }\n"
                       "QHeaderView { background-color: transparent; }\n"
                       "QHeaderView::section { background-color: transparent; color: %1; border: none;"
                       " border-bottom: 1px solid %2; padding: 0px %3px; min-height: 48px; font-weight: 600; }\n"
                       "QToolButton#moreButton { border: none; border-radius: 16px; padding: 4px; }\n"
                       "QToolButton#moreButton:hover { background-color: %4; }\n")
            .arg(css(text), css(divider))
            .arg(kCellPadding)
            .arg(css(AppTheme::rowMark(AppTheme::Mark::hover, customColors().containerColor2))));
    _table->viewport()->setAutoFillBackground(false);
}

// Counts elapsed time, not calendar days: a change 23 hours ago reads "23 hours ago" even if it
// fell on the previous date. A time later than now is clamped to an age of zero and reads "Just
// now".
QString WorkspacesSettings::formatLastModified(const QDateTime &time, const QDateTime &now)
{
    // A folder without a single file reads as changed at the epoch: no age to tell.
    if (time.toMSecsSinceEpoch() <= 0)
        return QStringLiteral("Never changed");
    // Division in C++ truncates toward zero, as the whole units must.
    const qint64 ms = std::max<qint64>(0, time.msecsTo(now));
    // Each unit is taken from the full span, not from what the larger one leaves. For 5400000 ms
    // that gives 90 minutes, 1 hour and 0 days; the checks below run from small to large, so 90
    // fails the minute check and the result is "1 hour ago".
    const qint64 minutes = ms / 60000;
    const qint64 hours = ms / 3600000;
    const qint64 days = ms / 86400000;
    if (minutes < 1)
        return QStringLiteral("Just now");
    if (minutes < 60)
        return QStringLiteral("%1 minutes ago").arg(minutes);
    if (hours < 24)
        return hours == 1 ? QStringLiteral("1 hour ago") : QStringLiteral("%1 hours ago").arg(hours);
    // Covers 24 up to just under 48 hours: 47 hours give 1 day, 48 hours give "2 days ago".
    if (days == 1)
        return QStringLiteral("Yesterday");
    return QStringLiteral("%1 days ago").arg(days);
}
