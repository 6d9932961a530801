/*
 * Builds the dialogs through which the side rail asks how to add a workspace, what to name a new
 * one and whether to remove one, plus the hand-painted tile the first of them uses. Each
 * constructor fills the card it gets from ModalDialog, wires the buttons and sets the initial
 * focus. The answer leaves as an optional in finishedWith, emitted from a callback handed to
 * finish; an empty optional means no choice was made. The dialogs change no workspace themselves:
 * whoever receives the signal acts on the answer.
 */
#include "SideRailDialogs.h"

#include "ui/theme/CustomIcons.h"
#include "ui/theme/CustomColors.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The theme's outline: the secondary text colour, softened, as the outlined fields use it.
QColor outlineColour()
{
    QColor outline = customColors().textSecondary;
    outline.setAlphaF(0.6f);
    return outline;
}
} // namespace

WorkspaceChoiceTile::WorkspaceChoiceTile(const QString &iconName, const QString &label, QWidget *parent)
    : QAbstractButton(parent), _iconName(iconName)
{
    // The label is kept as the button's own text, which paintEvent reads back; the accessible name
    // holds it whole even where the painted one is elided.
    setText(label);
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
}

void WorkspaceChoiceTile::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceChoiceTile::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspaceChoiceTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CustomColors colours = customColors();
    const QColor text = palette().color(QPalette::WindowText);
    // Half a pixel in on each side, the 1 px pen covers whole pixels: on a 120 px tile the frame
    // runs from 0.5 to 119.5, so its left edge fills pixel 0 instead of blurring over two.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    painter.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : outlineColour(), 1));
    painter.setBrush(colours.containerColor1);
    painter.drawRoundedRect(frame, 8, 8);
    // A pressed tile is usually hovered too, so isDown picks the strength: 0.12 when pressed, 0.06
    // for hover alone. Tinting with the text colour keeps the layer visible in light and dark
    // themes.
    if (_hovered || isDown()) {
        QColor layer = text;
        layer.setAlphaF(isDown() ? 0.12f : 0.06f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(frame, 8, 8);
    }

    // The icon and the label below it, 8 px apart, centred together.
    QFont labelFont = font();
    labelFont.setPixelSize(14);
    const QFontMetrics metrics(labelFont);
    const int gap = 8;
    // With a label 17 px high the block is 48 + 8 + 17 = 73 px, so top is (120 - 73) / 2 = 23 and
    // the label starts at 23 + 48 + 8 = 79.
    const int blockHeight = kIconSize + gap + metrics.height();
    const int top = (height() - blockHeight) / 2;
    const QPixmap icon = CustomIcons::tinted(_iconName, kIconSize, colours.iconColor, devicePixelRatioF());
    painter.drawPixmap(QPoint((width() - kIconSize) / 2, top), icon);
    painter.setFont(labelFont);
    painter.setPen(text);
    const QRect labelRect(4, top + kIconSize + gap, width() - 8, metrics.height());
    painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignVCenter,
                     metrics.elidedText(this->text(), Qt::ElideRight, labelRect.width()));
}

AddWorkspaceDialog::AddWorkspaceDialog(QWidget *parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("addWorkspaceDialog"));
    contentLayout()->setContentsMargins(8, 8, 8, 8);
    contentLayout()->setSpacing(8);
    QLabel *title = addTitle(QStringLiteral("Add Workspace"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto *newTile = new WorkspaceChoiceTile(QStringLiteral("rail_new_workspace"), QStringLiteral("New Workspace"), card());
    newTile->setObjectName(QStringLiteral("newWorkspaceTile"));
    auto *importTile = new WorkspaceChoiceTile(QStringLiteral("rail_import_folder"), QStringLiteral("Import Folder"), card());
    importTile->setObjectName(QStringLiteral("importFolderTile"));
    // Spaced evenly: equal room before, between and after the tiles.
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(0);
    // In a 300 px card the 8 px margins leave 284 px; the tiles take 240 and the three equal
    // stretches share the other 44, nearly 15 px each.
    tiles->addStretch(1);
    tiles->addWidget(newTile);
    tiles->addStretch(1);
    tiles->addWidget(importTile);
    tiles->addStretch(1);
    contentLayout()->addLayout(tiles);

    connect(newTile, &QAbstractButton::clicked, this,
            [this] { finish([this] { emit finishedWith(Choice::newWorkspace); }); });
    connect(importTile, &QAbstractButton::clicked, this,
            [this] { finish([this] { emit finishedWith(Choice::importFolder); }); });

    setPreferredCardWidth(kCardWidth);
    setInitialFocus(newTile);
}

// Called in this destructor because a virtual call still reaches this class's emitNoResult here;
// once the base destructor runs, it no longer would. The other dialogs do the same.
AddWorkspaceDialog::~AddWorkspaceDialog() { finishIfOpen(); }

void AddWorkspaceDialog::emitNoResult()
{
    finish([this] { emit finishedWith(std::nullopt); });
}

NewWorkspaceDialog::NewWorkspaceDialog(QWidget *parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("newWorkspaceDialog"));
    addTitle(QStringLiteral("New Workspace"));

    _field = new QLineEdit(card());
    _field->setObjectName(QStringLiteral("nameField"));
    _field->setPlaceholderText(QStringLiteral("Enter workspace name"));
    _field->setMinimumHeight(40);
    _field->setStyleSheet(outlinedFieldStyleSheet());
    contentLayout()->addWidget(_field);

    auto *cancel = makeTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto *create = makeTextButton(QStringLiteral("Create"), QStringLiteral("createButton"));
    addButtonRow({cancel, create});

    connect(cancel, &QPushButton::clicked, this, &NewWorkspaceDialog::emitNoResult);
    connect(create, &QPushButton::clicked, this, &NewWorkspaceDialog::_submit);
    connect(_field, &QLineEdit::returnPressed, this, &NewWorkspaceDialog::_submit);

    setPreferredCardWidth(360);
    setInitialFocus(_field);
}

NewWorkspaceDialog::~NewWorkspaceDialog() { finishIfOpen(); }

void NewWorkspaceDialog::emitNoResult()
{
    finish([this] { emit finishedWith(std::nullopt); });
}

// Reached from both the Create button and Return in the field. "  Notes " is passed on as "Notes",
// while a name of spaces only trims to nothing and leaves the dialog open.
void NewWorkspaceDialog::_submit()
{
    const QString name = _field->text().trimmed();
    if (name.isEmpty())
        return;
    finish([this, name] { emit finishedWith(name); });
}

DeleteWorkspaceDialog::DeleteWorkspaceDialog(QWidget *parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("deleteWorkspaceDialog"));
    addTitle(QStringLiteral("Delete Workspace"));

    addMessage(QStringLiteral("Do you want to remove this workspace from the list?"));

    // The content column keeps 16 px between rows, the gap above the check box.
    _deleteFolder = new QCheckBox(QStringLiteral("Also delete the folder and its contents"), card());
    _deleteFolder->setObjectName(QStringLiteral("deleteFolderCheckBox"));
    _deleteFolder->setChecked(false);
    _deleteFolder->setCursor(Qt::PointingHandCursor);
    contentLayout()->addWidget(_deleteFolder);
    auto *trashNote = new QLabel(QStringLiteral("The folder and everything in it are moved to the trash."), card());
    trashNote->setObjectName(QStringLiteral("deleteFolderNote"));
    trashNote->setWordWrap(true);
    trashNote->setTextFormat(Qt::PlainText);
    // Set by hand to match the unticked box, since toggled fires only when the state changes.
    trashNote->setVisible(false);
    contentLayout()->addWidget(trashNote);
    connect(_deleteFolder, &QCheckBox::toggled, trashNote, &QWidget::setVisible);

    auto *cancel = makeTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto *remove = makeTextButton(QStringLiteral("Delete"), QStringLiteral("deleteButton"));
    addButtonRow({cancel, remove});

    connect(cancel, &QPushButton::clicked, this, &DeleteWorkspaceDialog::emitNoResult);
    connect(remove, &QPushButton::clicked, this, [this] {
        // Read before finish and captured by value, so the callback does not depend on the check
        // box. False means remove from the list only, which differs from the empty optional of a
        // cancelled dialog.
        const bool deleteFolder = _deleteFolder->isChecked();
        finish([this, deleteFolder] { emit finishedWith(deleteFolder); });
    });

    setPreferredCardWidth(380);
    // A stray press of Space then cancels instead of deleting.
    setInitialFocus(cancel);
}

DeleteWorkspaceDialog::~DeleteWorkspaceDialog() { finishIfOpen(); }

void DeleteWorkspaceDialog::emitNoResult()
{
    finish([this] { emit finishedWith(std::nullopt); });
}
