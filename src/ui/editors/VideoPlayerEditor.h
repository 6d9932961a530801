#pragma once

#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoWidget;
class ScreenAwake;

// Plays a video file: the picture fitted in a 16:9 box on black, with controls to play or
// pause, seek and change the volume. Playback starts at once at volume 40. The player lives
// exactly as long as the view (another file gets a fresh view and player) and pauses when the
// application goes to the background, without resuming by itself. A file the player cannot
// play (empty, damaged, not a video at all) shows a message in place of the picture.
//
// Children by object name: "videoView", "playPauseButton", "seekSlider", "timeLabel",
// "volumeSlider", and "playbackFailure" with its "playbackFailureText" and
// "playbackFailureReason".
class VideoPlayerEditor : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlayerEditor(const QString &filePath, QWidget *parent = nullptr);
    ~VideoPlayerEditor() override;

    QString file() const { return _file; }
    QMediaPlayer *player() const { return _player; }
    QAudioOutput *audioOutput() const { return _audio; }
    QVideoWidget *videoView() const { return _video; }
    // The volume on the scale of 0 to 100.
    int volume() const;
    void setVolume(int volume);

    void play();
    void pause();
    void togglePlayback();
    void seek(qint64 positionMs);

    // Whether the player gave up on the file; the message is shown then.
    bool cannotPlay() const { return _cannotPlay; }

    static constexpr int kStartVolume = 40;
    static inline const QString kCannotPlayText = QStringLiteral("This video cannot be played.");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _onApplicationStateChanged(Qt::ApplicationState state);
    void _updateControls();
    void _fitVideo();
    void _showFailure(const QString &reason);

    QString _file;
    QMediaPlayer *_player;
    QAudioOutput *_audio;
    ScreenAwake *_screenAwake;
    QVideoWidget *_video;
    QWidget *_videoBox;
    QToolButton *_playPause;
    QSlider *_seek;
    QLabel *_time;
    QSlider *_volume;
    QWidget *_failure;
    QLabel *_failureReason;
    bool _userSeeking = false;
    bool _cannotPlay = false;
};
