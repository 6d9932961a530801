/*
 * Turns a wish to keep the screen on into a single system request and takes it back later. setHeld
 * acts only on a change and calls the _inhibit and _release of the platform. On the session bus
 * the answer comes later: _requesting marks a request on its way, _cookie keeps the token it
 * brings, and the answer handler looks at _held again.
 */
#include "ScreenAwake.h"

#include "core/util/Log.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#define NIMBREL_SCREEN_AWAKE_DBUS
#endif

ScreenAwake::ScreenAwake(QObject *parent) : QObject(parent) {}

ScreenAwake::~ScreenAwake()
{
    setHeld(false);
}

void ScreenAwake::setHeld(bool held)
{
    if (held == _held)
        return;
    // Set before the call, so that an answer is judged by the latest wish.
    _held = held;
    if (held)
        _inhibit();
    else
        _release();
}

#if defined(Q_OS_WIN)
void ScreenAwake::_inhibit()
{
    // ES_CONTINUOUS keeps the state until the next such call. It belongs to the calling thread, so
    // _release must run in the same one.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
}

void ScreenAwake::_release()
{
    SetThreadExecutionState(ES_CONTINUOUS);
}
#elif defined(NIMBREL_SCREEN_AWAKE_DBUS)
namespace {
QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(ScreenAwake::kService, ScreenAwake::kPath, ScreenAwake::kService, method);
}

void releaseCookie(uint cookie)
{
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << cookie;
    // NoBlock sends without waiting for a reply, so the destructor is not held up.
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}
} // namespace

void ScreenAwake::_inhibit()
{
    // With on, off, on before the answer, the second on sends nothing: the first answer finds
    // _held true again and its cookie is kept.
    if (_cookie || _requesting)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << QStringLiteral("Playing a video");
    _requesting = true;
    // The answer may come after this object is gone: the application keeps the watcher.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QPointer<ScreenAwake> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (self)
            self->_requesting = false;
        if (reply.isError()) {
            // No screen-saver service on this desktop: nothing to hold.
            logLine(QStringLiteral("Cannot keep the screen awake: ") + reply.error().message());
            return;
        }
        // Let go while the request was on its way, or gone meanwhile.
        if (!self || !self->_held) {
            releaseCookie(reply.value());
            return;
        }
        self->_cookie = reply.value();
    });
}

void ScreenAwake::_release()
{
    // An answer still on its way is released when it comes.
    if (_cookie)
        releaseCookie(*std::exchange(_cookie, std::nullopt));
}
#else
void ScreenAwake::_inhibit() {}
void ScreenAwake::_release() {}
#endif
