/*
 * Turns the session into one JSON object and back. Paths use forward slashes in memory and native
 * separators on disk. Problems found while parsing are thrown, and the reader catches them in one
 * place, where it logs them, moves the file aside and falls back to an empty session. Writing lets
 * its errors reach the caller.
 */
#include "SessionState.h"

#include "core/util/AtomicFile.h"
#include "core/util/Json.h"
#include "core/util/Log.h"

#include <QDir>
#include <QFileInfo>

namespace {
// The session file is ours, but a user or a crash may have left anything in it.
constexpr qint64 kMaxSessionBytes = 1024 * 1024;

QString pathOr(const OrderedJson &object, const char *key)
{
    const QString path = stringOr(object, key, QString());
    return path.isEmpty() ? QString() : QDir::fromNativeSeparators(path);
}

// A missing key or a value such as 10.5 throws, which rejects the whole session and not just this
// number.
int intOf(const OrderedJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        throw NimbrelError(QStringLiteral("%1 is not a whole number").arg(QString::fromLatin1(key)));
    return found->get<int>();
}

SessionState parse(const QByteArray &bytes)
{
    const OrderedJson json = parseJson(bytes);
    if (!json.is_object())
        throw NimbrelError(QStringLiteral("not a JSON object"));
    SessionState state;
    state.workspace = pathOr(json, "workspace");
    state.openFile = pathOr(json, "openFile");
    for (const QString &folder : stringListOr(json, "expandedFolders"))
        state.expandedFolders.append(QDir::fromNativeSeparators(folder));
    // Null is what write() stores for an unknown geometry, so it reads the same as a missing key.
    if (json.contains("window") && !json["window"].is_null()) {
        const OrderedJson &window = json["window"];
        if (!window.is_object())
            throw NimbrelError(QStringLiteral("window is not an object"));
        const QRect geometry(intOf(window, "x"), intOf(window, "y"), intOf(window, "width"), intOf(window, "height"));
        // A width or height of zero or less leaves the geometry empty but does not reject the
        // session; maximized is still taken.
        if (geometry.width() > 0 && geometry.height() > 0)
            state.windowGeometry = geometry;
        state.maximized = boolOr(window, "maximized", false);
    }
    if (json.contains("panelWidth") && !json["panelWidth"].is_null()) {
        if (!json["panelWidth"].is_number())
            throw NimbrelError(QStringLiteral("panelWidth is not a number"));
        state.panelWidth = json["panelWidth"].get<double>();
    }
    return state;
}

QStringList nativeList(const QStringList &paths)
{
    QStringList native;
    for (const QString &path : paths)
        native.append(QDir::toNativeSeparators(path));
    return native;
}
} // namespace

QString SessionState::filePath(const QString &appFolder)
{
    return appFolder + QStringLiteral("/.config/session.json");
}

SessionState SessionState::read(const QString &file)
{
    const QFileInfo info(file);
    // No session file yet is a normal start, so nothing is logged or set aside.
    if (!info.exists())
        return {};
    try {
        // Checked before reading, so an oversized file is not loaded into memory.
        if (info.size() > kMaxSessionBytes)
            throw NimbrelError(QStringLiteral("the file is too large"));
        return parse(readWholeFile(file));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Unreadable session file: ") + errorText(error));
    }
    // Kept for a look, and out of the way so the next write does not go over it.
    setAsideUnreadableFile(file);
    return {};
}

void SessionState::write(const QString &file) const
{
    OrderedJson json = OrderedJson::object();
    json["workspace"] = toStdString(QDir::toNativeSeparators(workspace));
    json["openFile"] = toStdString(QDir::toNativeSeparators(openFile));
    json["expandedFolders"] = stringListToJson(nativeList(expandedFolders));
    // A default QRect has width and height 0 and is not valid, so an unknown geometry takes the
    // null branch. The maximized flag lives inside window and is stored together with a geometry.
    if (windowGeometry.isValid()) {
        OrderedJson window = OrderedJson::object();
        window["x"] = windowGeometry.x();
        window["y"] = windowGeometry.y();
        window["width"] = windowGeometry.width();
        window["height"] = windowGeometry.height();
        window["maximized"] = maximized;
        json["window"] = window;
    } else {
        json["window"] = nullptr;
    }
    // Null keeps "not set" apart from a width of 0 when the session is read back.
    if (panelWidth)
        json["panelWidth"] = *panelWidth;
    else
        json["panelWidth"] = nullptr;
    writeFileAtomically(file, dumpCompactJson(json));
}
