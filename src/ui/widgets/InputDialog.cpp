/*
 * Asks for a single line of text and yields it as a checked name. OK and Enter both lead to
 * _submit, which trims the text, tests it with FileManager and closes the dialog just for an
 * accepted name. Cancelling, or destroying the dialog while it is open, reports no name through
 * emitNoResult.
 */
#include "InputDialog.h"

#include "core/storage/FileManager.h"
#include "core/util/Log.h"
#include "core/util/ServiceLocator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

InputDialog::InputDialog(QWidget *parent, const QString &title, const QString &hint, const QString &initialText)
    : ModalDialog(parent)
{
    setObjectName(QStringLiteral("inputDialog"));
    addTitle(title);

    _field = new QLineEdit(initialText, card());
    _field->setObjectName(QStringLiteral("nameField"));
    _field->setPlaceholderText(hint);
    _field->setMinimumHeight(40);
    _field->setStyleSheet(outlinedFieldStyleSheet());
    contentLayout()->addWidget(_field);

    auto *cancel = makeTextButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto *ok = makeTextButton(QStringLiteral("OK"), QStringLiteral("okButton"));
    addButtonRow({cancel, ok});

    connect(cancel, &QPushButton::clicked, this, &InputDialog::emitNoResult);
    connect(ok, &QPushButton::clicked, this, &InputDialog::_submit);
    // Enter in the field needs its own connection, since the base class's key handling presses a
    // focused button and nothing else.
    connect(_field, &QLineEdit::returnPressed, this, &InputDialog::_submit);

    setPreferredCardWidth(360);
    setInitialFocus(_field);
}

InputDialog::~InputDialog() { finishIfOpen(); }

QCoro::Task<std::optional<QString>> InputDialog::ask(QWidget *parent, const QString &title, const QString &hint)
{
    // Not a coroutine itself: the dialog is built during the call, so the title and hint
    // references are not needed by this function after it returns.
    return openAndWait(new InputDialog(parent, title, hint), &InputDialog::finishedWith);
}

QString InputDialog::specialCharactersMessage(const QString &name)
{
    return name + QStringLiteral(" contains special characters which are not allowed");
}

QString InputDialog::unusableNameMessage(const QString &name)
{
    return name + QStringLiteral(" cannot be used as a name");
}

void InputDialog::emitNoResult()
{
    finish([this] { emit finishedWith(std::nullopt); });
}

void InputDialog::_submit()
{
    const QString name = _field->text().trimmed();
    // An empty or blank text is ignored without a message, and the dialog stays open.
    if (name.isEmpty())
        return;
    QString refusal;
    // One message at most: a name failing both checks is reported for its special characters.
    if (FileManager::hasSpecialCharacters(name))
        refusal = specialCharactersMessage(name);
    else if (FileManager::escapesFolder(name))
        refusal = unusableNameMessage(name);
    if (!refusal.isEmpty()) {
        // Without a registered FileManager there is no snack bar to show, so the refusal goes to
        // the log.
        if (FileManager *files = serviceLocator().get<FileManager>())
            files->showSnackBar(refusal, true);
        else
            logLine(QStringLiteral("SnackBar: ") + refusal);
        return;
    }
    finish([this, name] { emit finishedWith(name); });
}
