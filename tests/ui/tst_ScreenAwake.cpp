#include "TestVideo.h"
#include "ui/editors/VideoPlayerEditor.h"
#include "ui/platform/ScreenAwake.h"

#include <QDBusConnection>
#include <QMediaPlayer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
// A session bus of the test's own, started before the application exists so that everything in
// the process talks to it; stopped when the test ends. No address when dbus-daemon is missing.
struct PrivateSessionBus {
    QString address;
    int pid = 0;

    PrivateSessionBus()
    {
        FILE *out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!out)
            return;
        char line[512];
        if (fgets(line, sizeof line, out))
            address = QString::fromUtf8(line).trimmed();
        if (fgets(line, sizeof line, out))
            pid = std::atoi(line);
        pclose(out);
        if (!address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateSessionBus()
    {
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
};
const PrivateSessionBus sessionBus;
} // namespace

// Stands in for the desktop's screen-saver service: counts the holds it was asked for.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList inhibitedBy;
    QList<uint> released;
    uint nextCookie = 41;

    int held() const { return int(inhibitedBy.size() - released.size()); }

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        inhibitedBy << application + u':' + reason;
        return ++nextCookie;
    }
    void UnInhibit(uint cookie) { released << cookie; }
};

// Holding the screen awake through the screen-saver service on a private session bus, and the
// video view holding it exactly while it plays.
class TestScreenAwake : public QObject {
    Q_OBJECT

    FakeScreenSaver *service = nullptr;

private slots:
    void initTestCase()
    {
        if (sessionBus.address.isEmpty())
            QSKIP("dbus-daemon is missing");
        QDBusConnection connection = QDBusConnection::connectToBus(sessionBus.address, QStringLiteral("screenSaver"));
        QVERIFY(connection.isConnected());
        QVERIFY(connection.registerService(ScreenAwake::kService));
        service = new FakeScreenSaver;
        QVERIFY(connection.registerObject(ScreenAwake::kPath, service, QDBusConnection::ExportAllSlots));
    }

    void init()
    {
        service->inhibitedBy.clear();
        service->released.clear();
    }

    void holdsUntilReleasedAndOnlyOnce()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Nimbrel"));
        {
            ScreenAwake awake;
            awake.setHeld(true);
            awake.setHeld(true);
            QTRY_COMPARE(service->inhibitedBy, QStringList{QStringLiteral("Nimbrel:Playing a video")});
            awake.setHeld(false);
            QTRY_COMPARE(service->released, QList<uint>{service->nextCookie});
            awake.setHeld(true);
            QTRY_COMPARE(service->held(), 1);
            // Time for a second request that must not be made.
            QTest::qWait(50);
            QCOMPARE(service->inhibitedBy.size(), 2);
        }
        // Going away lets go.
        QTRY_COMPARE(service->held(), 0);
    }

    void aHoldLetGoBeforeTheServiceAnsweredIsReleasedWhenItDoes()
    {
        ScreenAwake awake;
        awake.setHeld(true);
        awake.setHeld(false);
        QTRY_COMPARE(service->inhibitedBy.size(), 1);
        QTRY_COMPARE(service->released.size(), 1);
        QCOMPARE(service->held(), 0);
    }

    void theVideoViewHoldsTheScreenWhilePlaying()
    {
        QTemporaryDir folder;
        const QString video = makeTestVideo(folder.path(), QStringLiteral("clip.webm"),
                                            {"-c:v", "libvpx", "-b:v", "200k", "-c:a", "libvorbis"});
        if (video.isEmpty())
            QSKIP("ffmpeg is missing or cannot make this video");
        {
            VideoPlayerEditor editor(video);
            editor.resize(320, 240);
            editor.show();
            QTRY_COMPARE(editor.player()->playbackState(), QMediaPlayer::PlayingState);
            QTRY_COMPARE(service->held(), 1);
            editor.player()->pause();
            QTRY_COMPARE(service->held(), 0);
            editor.player()->play();
            QTRY_COMPARE(service->held(), 1);
        }
        // Closing the view releases the screen.
        QTRY_COMPARE(service->held(), 0);
    }
};

QTEST_MAIN(TestScreenAwake)
#include "tst_ScreenAwake.moc"
