/*
 * Asks a question with two buttons and reports the answer through finishedWith. Both buttons and
 * emitNoResult go through finish, handing it the emission to make, and ask ties opening the dialog
 * to waiting for that signal.
 */
#include "BoolDialog.h"

#include <QLabel>
#include <QPushButton>

BoolDialog::BoolDialog(QWidget *parent, const QString &title, const QString &message, const QString &yesLabel)
    : ModalDialog(parent, Corners::bevelled)
{
    setObjectName(QStringLiteral("boolDialog"));
    addTitle(title);
    if (!message.isEmpty())
        addMessage(message);

    auto *cancel = makeRaisedButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto *yes = makeRaisedButton(yesLabel, QStringLiteral("yesButton"));
    addButtonRow({cancel, yes});

    connect(cancel, &QPushButton::clicked, this, [this] { finish([this] { emit finishedWith(false); }); });
    connect(yes, &QPushButton::clicked, this, [this] { finish([this] { emit finishedWith(true); }); });

    setPreferredCardWidth(340);
    // The questions are about losing data: a stray Enter must keep it.
    setInitialFocus(cancel);
}

// Called in this destructor because, once a base destructor runs, virtual calls no longer reach
// this class's emitNoResult.
BoolDialog::~BoolDialog() { finishIfOpen(); }

QCoro::Task<std::optional<bool>> BoolDialog::ask(QWidget *parent, const QString &title, const QString &message,
                                                 const QString &yesLabel)
{
    return openAndWait(new BoolDialog(parent, title, message, yesLabel), &BoolDialog::finishedWith);
}

void BoolDialog::emitNoResult()
{
    finish([this] { emit finishedWith(std::nullopt); });
}
