#include "BoolDialog.h"

#include <QLabel>
#include <QPushButton>

BoolDialog::BoolDialog(QWidget *parent, const QString &title) : ModalDialog(parent, Corners::bevelled)
{
    setObjectName(QStringLiteral("boolDialog"));
    addTitle(title);

    auto *cancel = makeRaisedButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    auto *yes = makeRaisedButton(QStringLiteral("Yes"), QStringLiteral("yesButton"));
    addButtonRow({cancel, yes});

    connect(cancel, &QPushButton::clicked, this, [this] { finish([this] { emit finishedWith(false); }); });
    connect(yes, &QPushButton::clicked, this, [this] { finish([this] { emit finishedWith(true); }); });

    setPreferredCardWidth(340);
    // Enter answers "Yes", as confirmations on the desktop usually do; Escape dismisses.
    setInitialFocus(yes);
}

BoolDialog::~BoolDialog() { finishIfOpen(); }

QCoro::Task<std::optional<bool>> BoolDialog::ask(QWidget *parent, const QString &title)
{
    return openAndWait(new BoolDialog(parent, title), &BoolDialog::finishedWith);
}

void BoolDialog::emitNoResult()
{
    finish([this] { emit finishedWith(std::nullopt); });
}
