/*
 * Copies files and folders and settles what happens where a name is taken. Answers::place picks
 * the target for one source, asking through _choiceFor where another entry holds the name, and the
 * resulting Placement tells the caller whether copyInBackground should replace. That runs copyNew
 * or copyReplacing on a worker thread. Failures leave as NimbrelError.
 */
#include "EntryCopy.h"

#include "core/util/Error.h"
#include "core/util/FileNames.h"
#include "core/util/WorkerThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <filesystem>
#include <system_error>

namespace EntryCopy {
namespace {
QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

void copyFileBytes(const QString &source, const QString &target)
{
    // QFile::copy does not overwrite, so an existing target ends up as this error.
    if (!QFile::copy(source, target))
        throw NimbrelError(QStringLiteral("Cannot copy %1 to %2").arg(nativePath(source), nativePath(target)));
}

void copyDirectoryRecursively(const QString &source, const QString &target)
{
    if (!QDir().mkpath(target))
        throw NimbrelError(QStringLiteral("Cannot create directory: %1").arg(nativePath(target)));
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // Tested before isDir, which follows links: a link back to a parent folder would otherwise
        // make the recursion endless.
        if (entry.isSymLink())
            continue;
        const QString destination = target + u'/' + entry.fileName();
        if (entry.isDir())
            copyDirectoryRecursively(entry.absoluteFilePath(), destination);
        else
            copyFileBytes(entry.absoluteFilePath(), destination);
    }
}

// Removes a file, a link (never what it points to) or a folder with all it holds.
void removeEntry(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(path.toStdU16String()), error);
    if (error)
        throw NimbrelError(QStringLiteral("Cannot delete %1: %2")
                               .arg(nativePath(path), QString::fromLocal8Bit(error.message())));
}

void renameOver(const QString &from, const QString &to)
{
    std::error_code error;
    // Replaces an existing file at the new path, which QDir::rename would refuse to do.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()),
                            error);
    if (error)
        throw NimbrelError(QStringLiteral("Cannot replace %1: %2")
                               .arg(nativePath(to), QString::fromLocal8Bit(error.message())));
}

} // namespace

QCoro::Task<std::optional<Placement>> Answers::place(QString source, QString folder, FreeName freeName)
{
    const QString ownName = folder + u'/' + QFileInfo(source).fileName();
    if (!isTaken(ownName))
        co_return Placement{ownName, false};
    // The source holds the name itself, so nothing of the user's is at stake and no question is
    // asked. clashes leaves this case out of its count as well.
    if (isSameEntry(source, ownName))
        co_return Placement{freeName(source, folder), false};
    const Choice choice = co_await _choiceFor(ownName);
    if (choice == Choice::skip)
        co_return std::nullopt;
    if (choice == Choice::replace)
        co_return Placement{ownName, true};
    co_return Placement{freeName(source, folder), false};
}

QCoro::Task<Choice> Answers::_choiceFor(QString takenPath)
{
    // Counted down before any return, so the number left excludes the current name: with 3 clashes
    // the first question is told 2.
    --_clashesLeft;
    if (_forAll)
        co_return *_forAll;
    if (!_question)
        co_return Choice::keepBoth;
    // More names can turn out taken than were counted, such as two sources of the same name from
    // different folders, where the first copy takes the name. The count would then fall below
    // zero.
    const int othersLeft = std::max(_clashesLeft, 0);
    const Answer answer = co_await _question(takenPath, othersLeft);
    if (answer.forAll)
        _forAll = answer.choice;
    co_return answer.choice;
}

bool isTaken(const QString &path)
{
    const QFileInfo info(path);
    // exists follows links and is false for a broken one, which still occupies the name.
    return info.exists() || info.isSymLink();
}

bool isSameEntry(const QString &a, const QString &b)
{
    const QString first = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath is empty for a path that doesn't exist; without this check two missing
    // entries would count as the same.
    return !first.isEmpty() && first == QFileInfo(b).canonicalFilePath();
}

bool isSameOrInsideOnDisk(const QString &path, const QString &folder)
{
    const QString inner = QFileInfo(path).canonicalFilePath();
    const QString outer = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps "/a/bc" from counting as inside "/a/b".
    return !inner.isEmpty() && !outer.isEmpty() && (inner == outer || inner.startsWith(outer + u'/'));
}

bool clashes(const QString &source, const QString &target)
{
    return isTaken(target) && !isSameEntry(source, target);
}

QString numberedFreePath(const QString &folder, const QString &name)
{
    const auto [base, extension] = baseAndExtension(name);
    // The plain name is tried first and returned if free; numbering starts at 2 because the entry
    // in the way counts as the first.
    QString candidate = folder + u'/' + name;
    for (int n = 2; isTaken(candidate); ++n)
        candidate = folder + u'/' + base + QStringLiteral(" (%1)").arg(n) + extension;
    return candidate;
}

void copyNew(const QString &source, const QString &target, bool isDirectory)
{
    if (isDirectory)
        copyDirectoryRecursively(source, target);
    else
        copyFileBytes(source, target);
}

void copyReplacing(const QString &source, const QString &target, bool isDirectory)
{
    if (isSameEntry(source, target))
        return; // it is there already
    // Making room for the copy would delete the source along with the target.
    if (isSameOrInsideOnDisk(source, target))
        throw NimbrelError(QStringLiteral("Cannot replace %1 with an entry inside it").arg(nativePath(target)));
    const QFileInfo old(target);
    // A hidden sibling on the same volume, so the final step is a rename.
    const QString part = old.absolutePath() + QStringLiteral("/.") + old.fileName() + u'.' +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + QStringLiteral(".part");
    try {
        copyNew(source, part, isDirectory);
        // A file takes a file's place in one step; anything else must make room first.
        const bool fileOverFile = !isDirectory && !old.isSymLink() && old.isFile();
        // Happens only once the copy is complete. A rename can't put a file in place of a folder
        // or replace a folder that holds something, so the old entry goes first.
        if (!fileOverFile)
            removeEntry(target);
        renameOver(part, target);
    } catch (...) {
        // An error while clearing up is dropped, so the caller sees the one that stopped the copy.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(part.toStdU16String()), ignored);
        throw;
    }
}

QCoro::Task<> copyInBackground(QString source, QString target, bool isDirectory, bool replace)
{
    QCoro::Task<> copying = onWorkerThread(replace ? &copyReplacing : &copyNew, source, target, isDirectory);
    co_await copying;
}
} // namespace EntryCopy
