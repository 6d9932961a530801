#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Points the desktop's trash (the freedesktop.org trash under $XDG_DATA_HOME) into a temporary
// folder for as long as it lives, so that deletes in tests never reach the user's own trash.
class TemporaryTrash {
public:
    TemporaryTrash()
        : _hadOld(qEnvironmentVariableIsSet("XDG_DATA_HOME")), _old(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", _dir.path().toUtf8());
    }
    ~TemporaryTrash()
    {
        if (_hadOld)
            qputenv("XDG_DATA_HOME", _old);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    TemporaryTrash(const TemporaryTrash &) = delete;
    TemporaryTrash &operator=(const TemporaryTrash &) = delete;

    // Where trashed entries land, under their own names.
    QString filesFolder() const { return _dir.path() + QStringLiteral("/Trash/files"); }
    QString trashed(const QString &name) const { return filesFolder() + u'/' + name; }

    // Leaves the desktop without a trash: its folder would have to be made below a file.
    void block()
    {
        QFile blocker(_dir.path() + QStringLiteral("/blocker"));
        if (blocker.open(QIODevice::WriteOnly))
            blocker.write("not a folder");
        qputenv("XDG_DATA_HOME", (blocker.fileName() + QStringLiteral("/share")).toUtf8());
    }

private:
    QTemporaryDir _dir;
    bool _hadOld;
    QByteArray _old;
};
