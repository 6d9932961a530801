#pragma once

#include "HttpError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a write asks of the file it changes: nothing, that it is at a given version, or that
// there is none. A version is the lower-case hex SHA-256 of a file's content.
struct Precondition {
    enum class Kind { None, Version, Absent };
    Kind kind = Kind::None;
    QString version; // for Kind::Version; empty for a tag that matches nothing (a weak one)

    static Precondition matching(const QString &version) { return {Kind::Version, version}; }
    static Precondition absent() { return {Kind::Absent, {}}; }

    // From the values of If-Match and If-None-Match (null when not sent): a quoted or bare
    // version, "*" for If-None-Match. A weak tag (W/...) matches no version. Throws HttpError
    // 400 for both headers at once or an If-None-Match other than "*".
    static Precondition fromHeaders(const QByteArray &ifMatch, const QByteArray &ifNoneMatch);
    // An If-Match value alone (for a rename's source, which If-None-Match does not concern).
    static Precondition fromIfMatch(const QByteArray &ifMatch);

    bool isNone() const { return kind == Kind::None; }
    // Whether a file at the current version (empty: no file) satisfies it.
    bool holds(const QString &current) const;
};

// A write refused because what it was based on is no longer so: 412, nothing changed.
class StaleError : public HttpError {
public:
    // One path: its current version, empty when there is no file there.
    StaleError(const QString &message, const QString &current)
        : HttpError(412, message), _current(current) {}
    // Several paths at once (a workspace archive's entries).
    StaleError(const QString &message, const QStringList &stalePaths)
        : HttpError(412, message), _stalePaths(stalePaths), _many(true) {}

    QString current() const { return _current; }
    QStringList stalePaths() const { return _stalePaths; }
    // {"message", "version": current or null} or {"message", "stale": [paths]}.
    QByteArray body() const;

private:
    QString _current;
    QStringList _stalePaths;
    bool _many = false;
};
