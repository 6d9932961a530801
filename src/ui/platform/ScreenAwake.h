#pragma once

#include <QObject>
#include <optional>

// Keeps the display from dimming or locking while held, as a video player must while it plays.
// On Linux it asks the desktop's screen-saver service on the session bus
// (org.freedesktop.ScreenSaver Inhibit/UnInhibit); on Windows it uses the thread's execution
// state. Where neither is there, holding it does nothing. Released when destroyed.
class ScreenAwake : public QObject {
    Q_OBJECT
public:
    explicit ScreenAwake(QObject *parent = nullptr);
    ~ScreenAwake() override;

    void setHeld(bool held);
    bool isHeld() const { return _held; }

    static inline const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

private:
    void _inhibit();
    void _release();

    bool _held = false;
    // The service's token for our hold, once it has answered; a request may still be on its way.
    std::optional<uint> _cookie;
    bool _requesting = false;
};
