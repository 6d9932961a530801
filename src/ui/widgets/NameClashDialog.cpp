/*
 * Builds a dialog of three buttons for one taken name and turns the outcome into a single
 * finishedWith signal. The buttons, through _answer, and a dismissal, through emitNoResult, both
 * go by way of finish, which lets one result out and no more. ask opens a dialog for one name and
 * yields its result to a coroutine; questionFor wraps ask in a callable that can serve for name
 * after name.
 */
#include "NameClashDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QVBoxLayout>

NameClashDialog::NameClashDialog(QWidget *parent, const QString &takenPath, int othersLeft)
    : ModalDialog(parent, Corners::bevelled)
{
    setObjectName(QStringLiteral("nameClashDialog"));
    const QFileInfo taken(takenPath);
    addTitle(QStringLiteral("\"%1\" already exists").arg(taken.fileName()));
    // isDir follows links, so a link to a folder would count as a folder; the second test gives it
    // the file text.
    addMessage(taken.isDir() && !taken.isSymLink()
                   ? QStringLiteral("A folder of that name is in this folder. Replacing it deletes what it holds.")
                   : QStringLiteral("A file of that name is in this folder. Replacing it deletes its content."));
    if (othersLeft > 0) {
        _applyToAll = new QCheckBox(othersLeft == 1 ? QStringLiteral("Apply to all (1 more name is taken)")
                                                    : QStringLiteral("Apply to all (%1 more names are taken)").arg(othersLeft),
                                    card());
        _applyToAll->setObjectName(QStringLiteral("applyToAllBox"));
        contentLayout()->addWidget(_applyToAll);
    }
    auto *skip = makeRaisedButton(QStringLiteral("Skip"), QStringLiteral("skipButton"));
    auto *keepBoth = makeRaisedButton(QStringLiteral("Keep both"), QStringLiteral("keepBothButton"));
    auto *replace = makeRaisedButton(QStringLiteral("Replace"), QStringLiteral("replaceButton"));
    addButtonRow({skip, keepBoth, replace});
    connect(skip, &QPushButton::clicked, this, [this] { _answer(EntryCopy::Choice::skip); });
    connect(keepBoth, &QPushButton::clicked, this, [this] { _answer(EntryCopy::Choice::keepBoth); });
    connect(replace, &QPushButton::clicked, this, [this] { _answer(EntryCopy::Choice::replace); });
    setPreferredCardWidth(420);
    // Neither answer loses anything: a stray Enter must not replace.
    setInitialFocus(keepBoth);
}

// Must run here, not in the base destructor: by then this class's emitNoResult could no longer be
// called.
NameClashDialog::~NameClashDialog() { finishIfOpen(); }

QCoro::Task<EntryCopy::Answer> NameClashDialog::ask(QWidget *parent, QString takenPath, int othersLeft)
{
    return openAndWait(new NameClashDialog(parent, takenPath, othersLeft), &NameClashDialog::finishedWith);
}

EntryCopy::Question NameClashDialog::questionFor(QWidget *view)
{
    QPointer<QWidget> asking = view;
    return [asking](QString takenPath, int othersLeft) {
        // The view may be gone by a later question; its window then is the active one.
        QWidget *parent = asking ? asking.data() : QApplication::activeWindow();
        return ask(parent, std::move(takenPath), othersLeft);
    };
}

void NameClashDialog::emitNoResult()
{
    // The false holds even when the box is ticked: a dismissal skips this one name and is not
    // marked for the others.
    finish([this] { emit finishedWith({EntryCopy::Choice::skip, false}); });
}

void NameClashDialog::_answer(EntryCopy::Choice choice)
{
    // The box is null when no other name is taken, and the answer is then for this one alone.
    const bool forAll = _applyToAll && _applyToAll->isChecked();
    finish([this, choice, forAll] { emit finishedWith({choice, forAll}); });
}
