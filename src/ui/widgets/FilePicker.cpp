#include "FilePicker.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <memory>

QCoro::Task<QString> pickWithDialog(QFileDialog *dialog)
{
    auto chosen = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &file) { *chosen = file; });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    co_return *chosen;
}

QCoro::Task<QString> pickImageFile(QWidget *parent, QString title)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.PNG *.JPG *.JPEG *.GIF *.BMP)"));
    co_return co_await pickWithDialog(dialog);
}
