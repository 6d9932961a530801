#include "FilePicker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <coroutine>

namespace {
// Waits for the dialog to close, or to be destroyed with its window, and resumes from the event
// loop. Nothing is queued on the dialog itself: it deletes itself as it closes, and a resumption
// queued on it would be dropped with it.
struct DialogOutcome {
    QFileDialog *dialog;
    QString chosen;
    std::coroutine_handle<> handle;
    QMetaObject::Connection selected;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        handle = awaiting;
        selected = QObject::connect(dialog, &QFileDialog::fileSelected, [this](const QString &file) { chosen = file; });
        finished = QObject::connect(dialog, &QDialog::finished, [this](int) { settle(); });
        destroyed = QObject::connect(dialog, &QObject::destroyed, [this] { settle(); });
        dialog->open();
    }
    void settle()
    {
        QObject::disconnect(selected);
        QObject::disconnect(finished);
        QObject::disconnect(destroyed);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [awaiting = handle] { awaiting.resume(); }, Qt::QueuedConnection);
    }
    QString await_resume() { return std::move(chosen); }
};

QFileDialog *dialogOver(QWidget *parent, const QString &title)
{
    // From the home folder: the program's working folder means nothing to the user.
    return new QFileDialog(parent ? parent->window() : nullptr, title, QDir::homePath());
}

QCoro::Task<QString> pickWithDialog(QFileDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogOutcome outcome{dialog, {}, {}, {}, {}, {}};
    co_return co_await outcome;
}
} // namespace

QCoro::Task<QString> pickImageFile(QWidget *parent, QString title)
{
    QFileDialog *dialog = dialogOver(parent, title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.PNG *.JPG *.JPEG *.GIF *.BMP)"));
    co_return co_await pickWithDialog(dialog);
}

QCoro::Task<QString> pickFolder(QWidget *parent, QString title)
{
    QFileDialog *dialog = dialogOver(parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    co_return co_await pickWithDialog(dialog);
}
