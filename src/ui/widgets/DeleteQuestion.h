#pragma once

#include "core/storage/FileManager.h"

#include <QCoroTask>
#include <QString>
#include <functional>

class QWidget;

// The questions before something is deleted, and the delete they lead to. Everything deleted
// goes to the desktop's trash; only where there is no trash for it is the user asked again,
// plainly, whether to delete it for good. Every question opens on the answer that keeps the data.

// Removes the entry with the given removal, off the UI thread; throws TrashUnavailableError
// (changing nothing) when the trash cannot take it.
using Remover = std::function<QCoro::Task<>(FileManager::Removal)>;

// What the first question says when the user has not been told otherwise.
inline const QString kMovedToTrashMessage = QStringLiteral("It will be moved to the trash.");
inline const QString kPermanentDeleteMessage =
    QStringLiteral("There is no trash for it here: it will be deleted permanently and cannot be brought back.");

// Moves to the trash at once (the user has agreed to that); where there is no trash, asks
// title again with kPermanentDeleteMessage and deletes for good on "Yes". Yields whether it was
// removed. Other failures reach the caller.
QCoro::Task<bool> removeToTrashOrAsk(QWidget *parent, QString title, Remover remove);

// Asks title with trashMessage first, then goes on as removeToTrashOrAsk.
QCoro::Task<bool> askAndRemove(QWidget *parent, QString title, QString trashMessage, Remover remove);
