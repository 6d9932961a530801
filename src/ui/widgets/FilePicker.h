#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// The platform's file dialogs, opened without a nested event loop. Each yields the chosen path,
// or an empty text when the user cancels or the dialog goes with its window.

// Asks for one existing picture file (".png", ".jpg", ".jpeg", ".gif", ".bmp") over parent's
// window.
QCoro::Task<QString> pickImageFile(QWidget *parent, QString title);

// Asks for one existing folder over parent's window.
QCoro::Task<QString> pickFolder(QWidget *parent, QString title);
