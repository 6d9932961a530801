/*
 * Plays small generated videos in the real video view and checks the player, the picture and the
 * controls against each other. Every test makes or writes its file in one temporary folder, shows
 * an editor on it and waits, because loading, playing and seeking go on in the media engine after
 * the call returns. Good files have to reach playback by themselves, while broken ones have to end
 * in a message with the controls off. The last test also follows the player to its destruction
 * together with the view.
 */
#include "TestVideo.h"
#include "ui/editors/VideoPlayerEditor.h"

#include <QAudioOutput>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QtTest>

// The video view over small videos made for the test with ffmpeg (skipped where it is missing).
class TestVideoPlayerEditor : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    // Gives an empty path when the video cannot be made, and callers then skip instead of failing.
    // The arguments in codec choose the encoders.
    QString makeVideo(const QString &name, const QStringList &codec)
    {
        return makeTestVideo(folder.path(), name, codec);
    }

private slots:
    void startsPlayingAtVolume40_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec");
        // The two rows use different containers and different video and audio encoders, so each
        // can be skipped or fail on its own.
        QTest::newRow("webm") << "clip.webm" << QStringList{"-c:v", "libvpx", "-b:v", "200k", "-c:a", "libvorbis"};
        QTest::newRow("mp4") << "clip.mp4" << QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    }
    void startsPlayingAtVolume40()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        const QString video = makeVideo(name, codec);
        if (video.isEmpty())
            QSKIP("ffmpeg is missing or cannot make this video");

        VideoPlayerEditor editor(video);
        editor.resize(480, 360);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));

        QVERIFY(editor.player()->videoSink());
        int frames = 0;
        // Counts frames that really carry a picture; an invalid frame adds 0. The playing state
        // alone would not prove that anything is drawn.
        connect(editor.player()->videoSink(), &QVideoSink::videoFrameChanged, this,
                [&frames](const QVideoFrame &frame) { frames += frame.isValid() ? 1 : 0; });

        QCOMPARE(editor.volume(), 40);
        // The view counts volume from 0 to 100 and the audio output from 0 to 1, so 40 becomes
        // 0.4.
        QCOMPARE(editor.audioOutput()->volume(), 0.4f);
        QCOMPARE(editor.findChild<QSlider *>(QStringLiteral("volumeSlider"))->value(), 40);
        // The state, the frames and the position are awaited separately, up to 10 seconds each,
        // since a player can report that it plays before the first picture is out.
        QTRY_COMPARE_WITH_TIMEOUT(editor.player()->playbackState(), QMediaPlayer::PlayingState, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(frames > 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(editor.player()->position() > 0, 10000);
        QCOMPARE(editor.player()->error(), QMediaPlayer::NoError);
        QVERIFY(!editor.cannotPlay());
        QVERIFY(!editor.findChild<QWidget *>(QStringLiteral("playbackFailure"))->isVisible());
    }

    // Files the engine cannot read say so in the theme's colours, instead of a black picture at
    // 0:00; the controls that would do nothing are off.
    void brokenFilesSayTheyCannotBePlayed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // 64 KiB made by a fixed formula, so the noise is the same on every run: the first values
        // are 13, 151 and 38.
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("empty mp4") << "empty.mp4" << QByteArray();
        QTest::newRow("text named .mp4") << "notes.mp4" << QByteArray("These are my notes, not a film.\n");
        QTest::newRow("noise named .webm") << "noise.webm" << noise;
    }
    void brokenFilesSayTheyCannotBePlayed()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = folder.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        // Closing writes out what is still buffered, so the player opens the complete file.
        file.close();

        VideoPlayerEditor editor(path);
        editor.resize(480, 360);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));

        // The engine finds out that the file is unreadable only after it has tried to load it, so
        // the checks below wait for that verdict.
        QTRY_VERIFY_WITH_TIMEOUT(editor.cannotPlay(), 10000);
        auto *failure = editor.findChild<QWidget *>(QStringLiteral("playbackFailure"));
        QVERIFY(failure->isVisible());
        QCOMPARE(failure->findChild<QLabel *>(QStringLiteral("playbackFailureText"))->text(),
                 QStringLiteral("This video cannot be played."));
        QVERIFY(!editor.videoView()->isVisible());
        QVERIFY(!editor.findChild<QToolButton *>(QStringLiteral("playPauseButton"))->isEnabled());
        QVERIFY(!editor.findChild<QSlider *>(QStringLiteral("seekSlider"))->isEnabled());
        // The message stands in the middle of the space the picture would take.
        const QRect shown(failure->mapTo(&editor, QPoint()), failure->size());
        // In a view of 480 by 360 the centre is (239, 179). The message's rectangle was mapped
        // into the editor's coordinates, so the two can be compared.
        QVERIFY(shown.contains(editor.rect().center()));
        QCOMPARE(editor.player()->playbackState(), QMediaPlayer::StoppedState);
    }

    void controlsPauseSeekAndSetTheVolume()
    {
        const QString video =
            makeVideo(QStringLiteral("clip.webm"), {"-c:v", "libvpx", "-b:v", "200k", "-c:a", "libvorbis"});
        if (video.isEmpty())
            QSKIP("ffmpeg is missing or cannot make this video");
        // Held by pointer so that the test can destroy the view before it ends and see what
        // becomes of the player.
        auto editor = std::make_unique<VideoPlayerEditor>(video);
        editor->resize(480, 360);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        QMediaPlayer *player = editor->player();
        QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PlayingState, 10000);
        // The seek below goes to 2000 ms, so the clip has to be longer than that, and its length
        // is known only once it has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 2000, 10000);

        auto *playPause = editor->findChild<QToolButton *>(QStringLiteral("playPauseButton"));
        QTest::mouseClick(playPause, Qt::LeftButton);
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PausedState);

        editor->seek(2000);
        // The player is paused, so the position cannot drift on while waiting. The 300 ms leave
        // room for a seek that lands on a nearby frame.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player->position() - 2000) < 300, 5000);
        // The slider counts in milliseconds like the player, and it may follow a little later than
        // the position.
        QTRY_VERIFY(qAbs(editor->findChild<QSlider *>(QStringLiteral("seekSlider"))->value() - 2000) < 300);

        QTest::mouseClick(playPause, Qt::LeftButton);
        // Playback has to be running again here, or the pause checked next would prove nothing.
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PlayingState);

        editor->findChild<QSlider *>(QStringLiteral("volumeSlider"))->setValue(75);
        QCOMPARE(editor->volume(), 75);

        // Going to the background pauses, and coming back does not resume.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QTRY_COMPARE(player->playbackState(), QMediaPlayer::PausedState);
        // The signal is emitted by hand, so the test needs no real switch to another application.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // Time for a resume that must not come.
        QTest::qWait(200);
        QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);

        // The player goes with its view.
        QPointer<QMediaPlayer> released(player);
        // A QPointer turns null when its object is destroyed, so a player that outlived the view
        // would be caught here.
        editor.reset();
        QVERIFY(released.isNull());
    }
};

// Supplies main() with the application object that widgets need; the moc output included below
// completes the class declared in this file.
QTEST_MAIN(TestVideoPlayerEditor)
#include "tst_VideoPlayerEditor.moc"
