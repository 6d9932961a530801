#pragma once

#include <QCoroTask>
#include <QString>

class QFileDialog;
class QWidget;

// The platform's file dialogs, opened without a nested event loop.

// Opens the dialog (it deletes itself when closed) and yields the chosen path, or an empty text
// when the user cancels.
QCoro::Task<QString> pickWithDialog(QFileDialog *dialog);

// Asks for one existing picture file (".png", ".jpg", ".jpeg", ".gif", ".bmp") over parent's
// window; empty when the user cancels.
QCoro::Task<QString> pickImageFile(QWidget *parent, QString title);
