#include "DeleteQuestion.h"

#include "ui/widgets/BoolDialog.h"

#include <QApplication>
#include <QPointer>

namespace {
// The asking view may be gone after a question: its window then is the active one.
QWidget *dialogParent(const QPointer<QWidget> &parent)
{
    return parent ? parent.data() : QApplication::activeWindow();
}
} // namespace

QCoro::Task<bool> removeToTrashOrAsk(QWidget *parent, QString title, Remover remove)
{
    QPointer<QWidget> asking = parent;
    try {
        QCoro::Task<> trashing = remove(FileManager::Removal::toTrash);
        co_await trashing;
        co_return true;
    } catch (const TrashUnavailableError &) {
        // Asked below: a co_await cannot stand in a handler.
    }
    const std::optional<bool> permanent = co_await BoolDialog::ask(dialogParent(asking), title, kPermanentDeleteMessage);
    if (!permanent.value_or(false))
        co_return false;
    QCoro::Task<> deleting = remove(FileManager::Removal::permanent);
    co_await deleting;
    co_return true;
}

QCoro::Task<bool> askAndRemove(QWidget *parent, QString title, QString trashMessage, Remover remove)
{
    QPointer<QWidget> asking = parent;
    const std::optional<bool> yes = co_await BoolDialog::ask(parent, title, trashMessage);
    if (!yes.value_or(false))
        co_return false;
    QCoro::Task<bool> removal = removeToTrashOrAsk(dialogParent(asking), title, std::move(remove));
    co_return co_await removal;
}
