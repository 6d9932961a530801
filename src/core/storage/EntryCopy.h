#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// Copies of files and folders into a folder, and what a copy does where its name is taken
// already. Nothing here overwrites an entry unless the user chose to replace it.
namespace EntryCopy {

// The user's answer for a name that is taken in the target folder.
enum class Choice { replace, keepBoth, skip };
struct Answer {
    Choice choice = Choice::skip;
    // The same choice for every further taken name of this paste or drop.
    bool forAll = false;
};
// Asks about the entry at takenPath; othersLeft names how many further names of the same paste
// or drop are taken too (so the question can offer to answer for all of them).
using Question = std::function<QCoro::Task<Answer>(QString takenPath, int othersLeft)>;

// Where a copy goes, and whether it takes the place of what is there.
struct Placement {
    QString target;
    bool replace = false;
};
// Names a free path in folder for a copy of source.
using FreeName = std::function<QString(const QString &source, const QString &folder)>;

// The answers of one paste or drop: asks once per taken name until an answer covers the rest.
// Without a question every taken name is kept beside the copy.
class Answers {
public:
    Answers(Question question, int clashes) : _question(std::move(question)), _clashesLeft(clashes) {}
    // Where a copy of source into folder goes: under its own name while that is free; where
    // source itself holds the name, at freeName; where another entry does, as the user
    // answers (at freeName to keep both). None when the user skips it.
    QCoro::Task<std::optional<Placement>> place(QString source, QString folder, FreeName freeName);

private:
    QCoro::Task<Choice> _choiceFor(QString takenPath);

    Question _question;
    int _clashesLeft;
    std::optional<Choice> _forAll;
};

// Whether anything (a file, a folder, a link, even a broken one) is at path.
bool isTaken(const QString &path);
// Whether both paths name the same entry on disk.
bool isSameEntry(const QString &a, const QString &b);
// Whether path is folder itself or lies inside it, as the disk resolves them (links followed;
// both must exist): a folder copied there would copy its own copy again and again.
bool isSameOrInsideOnDisk(const QString &path, const QString &folder);
// Whether a name is taken in its folder by an entry other than source: copying source there
// would replace something.
bool clashes(const QString &source, const QString &target);

// The first free "<base> (2)<ext>", "<base> (3)<ext>", ... for name in folder.
QString numberedFreePath(const QString &folder, const QString &name);

// Copies a folder recursively (links skipped) or a file byte for byte; throws NimbrelError.
// Nothing may be at target yet.
void copyNew(const QString &source, const QString &target, bool isDirectory);
// Copies source onto target in place of what is there. The copy is made beside the target
// first, so a failed copy leaves the old entry as it was; a file replaces a file in one rename.
// Throws NimbrelError.
void copyReplacing(const QString &source, const QString &target, bool isDirectory);

// copyNew or copyReplacing off the UI thread; throws as they do.
QCoro::Task<> copyInBackground(QString source, QString target, bool isDirectory, bool replace);
} // namespace EntryCopy
