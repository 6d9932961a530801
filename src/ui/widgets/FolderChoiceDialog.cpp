/*
 * Lets the user pick the folder an entry is moved to. The static ask first collects the possible
 * targets with targetFolders on a worker thread, then builds the dialog from them and waits for
 * finishedWith. Each row of the list carries its folder's full path, which _choose hands to that
 * signal. Both choosing and cancelling go through the base class's finish, which ignores a call
 * once the dialog is closed.
 */
#include "FolderChoiceDialog.h"

#include "core/util/PathRelations.h"
#include "core/util/WorkerThread.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kFolderRole = Qt::UserRole;
}

FolderChoiceDialog::FolderChoiceDialog(QWidget *parent, const QString &title, const QString &workspace,
                                       const QStringList &folders)
    : ModalDialog(parent), _list(new QListWidget(card()))
{
    setObjectName(QStringLiteral("folderChoiceDialog"));
    addTitle(title);

    _list->setObjectName(QStringLiteral("folderList"));
    _list->setMinimumHeight(200);
    const QDir root(workspace);
    for (const QString &folder : folders) {
        // relativeFilePath gives "." for the workspace itself, so that row shows the folder's name
        // instead; with workspace /w, the folder /w/a/b is listed as a/b.
        const bool isRoot = QDir::cleanPath(folder) == QDir::cleanPath(workspace);
        auto *item = new QListWidgetItem(isRoot ? QFileInfo(workspace).fileName()
                                                : QDir::toNativeSeparators(root.relativeFilePath(folder)),
                                         _list);
        item->setData(kFolderRole, folder);
    }
    if (_list->count() > 0)
        _list->setCurrentRow(0);
    contentLayout()->addWidget(_list);

    auto *cancel = makeTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto *move = makeTextButton(QStringLiteral("Move"), QStringLiteral("moveButton"));
    move->setEnabled(_list->count() > 0);
    addButtonRow({cancel, move});

    connect(cancel, &QPushButton::clicked, this, &FolderChoiceDialog::emitNoResult);
    connect(move, &QPushButton::clicked, this, &FolderChoiceDialog::_choose);
    connect(_list, &QListWidget::itemActivated, this, &FolderChoiceDialog::_choose);

    setPreferredCardWidth(400);
    setInitialFocus(_list);
}

// Has to happen in this destructor: once the base destructor runs, the emitNoResult override can
// no longer be reached.
FolderChoiceDialog::~FolderChoiceDialog() { finishIfOpen(); }

QStringList FolderChoiceDialog::targetFolders(const QString &workspace, const QString &entry)
{
    // Stays empty for a file, so no folder is excluded and the one holding the file is offered
    // too.
    const QString excluded = QFileInfo(entry).isDir() ? entry : QString();
    QStringList folders;
    QDirIterator it(workspace, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = it.next();
        // Compares whole path parts below the workspace: a/.config/b is dropped, my.config stays,
        // and a .config above the workspace has no effect.
        if (QDir(workspace).relativeFilePath(folder).split(u'/').contains(QStringLiteral(".config")))
            continue;
        if (!excluded.isEmpty() && isSameOrInside(folder, excluded))
            continue;
        folders << folder;
    }
    // Sorting comes before the prepend, so the workspace keeps row 0, which the constructor
    // preselects.
    folders.sort();
    folders.prepend(workspace);
    return folders;
}

QCoro::Task<std::optional<QString>> FolderChoiceDialog::ask(QWidget *parent, QString title, QString workspace,
                                                           QString entry)
{
    QPointer<QWidget> asking(parent);
    QCoro::Task<QStringList> listing = onWorkerThread(&FolderChoiceDialog::targetFolders, workspace, entry);
    const QStringList folders = co_await listing;
    // The parent may be deleted while the disk is being listed; then no dialog is built and the
    // caller gets no folder.
    if (!asking)
        co_return std::nullopt;
    auto *dialog = new FolderChoiceDialog(asking, title, workspace, folders);
    co_return co_await openAndWait(dialog, &FolderChoiceDialog::finishedWith);
}

void FolderChoiceDialog::emitNoResult()
{
    finish([this] { emit finishedWith(std::nullopt); });
}

void FolderChoiceDialog::_choose()
{
    const QListWidgetItem *item = _list->currentItem();
    if (!item)
        return;
    const QString folder = item->data(kFolderRole).toString();
    finish([this, folder] { emit finishedWith(folder); });
}
