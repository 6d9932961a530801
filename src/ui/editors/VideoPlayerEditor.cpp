/*
 * Wires a QMediaPlayer to a picture area and a row of controls. The player is the source of truth:
 * buttons and sliders send it requests, and its signals for state, duration and position come back
 * to set the icon, the slider and the time. _userSeeking breaks that loop during a drag, so that
 * playback does not pull the handle away. Both kinds of failure report meet in _showFailure(),
 * which switches the view over to the message once, for the rest of its life.
 */
#include "VideoPlayerEditor.h"
#include "ui/platform/ScreenAwake.h"

#include <QAudioOutput>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <utility>

namespace {
constexpr int kMargin = 8;

// Cuts to whole seconds and shows hours only when there are some: 75500 ms gives "1:15" and
// 3725000 ms gives "1:02:05". A negative time reads "0:00".
QString clock(qint64 ms)
{
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
            .arg(seconds % 60, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}
} // namespace

VideoPlayerEditor::VideoPlayerEditor(const QString &filePath, QWidget *parent)
    : QWidget(parent), _file(filePath), _player(new QMediaPlayer(this)), _audio(new QAudioOutput(this)),
      _screenAwake(new ScreenAwake(this)),
      _video(new QVideoWidget), _videoBox(new QWidget(this)), _playPause(new QToolButton(this)),
      _seek(new QSlider(Qt::Horizontal, this)), _time(new QLabel(this)), _volume(new QSlider(Qt::Horizontal, this)),
      _failure(new QWidget(_videoBox)), _failureReason(new QLabel(_failure))
{
    setObjectName(QStringLiteral("videoPlayerEditor"));

    // In the theme's colours, not on the black of the picture: it reads as the program speaking.
    _failure->setObjectName(QStringLiteral("playbackFailure"));
    auto *failureText = new QLabel(kCannotPlayText, _failure);
    failureText->setObjectName(QStringLiteral("playbackFailureText"));
    QFont larger = failureText->font();
    larger.setPixelSize(18);
    larger.setWeight(QFont::DemiBold);
    failureText->setFont(larger);
    failureText->setAlignment(Qt::AlignCenter);
    _failureReason->setObjectName(QStringLiteral("playbackFailureReason"));
    _failureReason->setAlignment(Qt::AlignCenter);
    _failureReason->setWordWrap(true);
    // The reason is text from the media engine, so it is shown literally and never interpreted as
    // markup.
    _failureReason->setTextFormat(Qt::PlainText);
    _failureReason->setForegroundRole(QPalette::PlaceholderText);
    auto *failureColumn = new QVBoxLayout(_failure);
    failureColumn->setContentsMargins(16, 16, 16, 16);
    failureColumn->setSpacing(8);
    failureColumn->addStretch(1);
    failureColumn->addWidget(failureText);
    failureColumn->addWidget(_failureReason);
    failureColumn->addStretch(1);
    _failure->hide();

    _videoBox->setObjectName(QStringLiteral("videoBox"));
    // The box has no layout; its resize events, caught in eventFilter(), are what size the picture
    // and the failure message.
    _videoBox->installEventFilter(this);
    // _video is initialised before _videoBox exists, so it can only be given its parent here.
    _video->setParent(_videoBox);
    _video->setObjectName(QStringLiteral("videoView"));
    _video->setAspectRatioMode(Qt::KeepAspectRatio);
    QPalette black = _video->palette();
    black.setColor(QPalette::Window, Qt::black);
    _video->setPalette(black);
    // Without this the palette's black would not be painted behind the picture.
    _video->setAutoFillBackground(true);

    _playPause->setObjectName(QStringLiteral("playPauseButton"));
    _playPause->setAutoRaise(true);
    _playPause->setFocusPolicy(Qt::NoFocus);
    _seek->setObjectName(QStringLiteral("seekSlider"));
    // Nothing can be sought until durationChanged brings the real length.
    _seek->setRange(0, 0);
    _time->setObjectName(QStringLiteral("timeLabel"));
    _volume->setObjectName(QStringLiteral("volumeSlider"));
    _volume->setRange(0, 100);
    _volume->setFixedWidth(100);
    _volume->setToolTip(QStringLiteral("Volume"));

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(0, 4, 0, 0);
    controls->setSpacing(8);
    controls->addWidget(_playPause);
    controls->addWidget(_seek, 1);
    controls->addWidget(_time);
    auto *volumeIcon = new QLabel(this);
    volumeIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
    controls->addWidget(volumeIcon);
    controls->addWidget(_volume);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);
    column->addWidget(_videoBox, 1);
    column->addLayout(controls);

    _player->setAudioOutput(_audio);
    _player->setVideoOutput(_video);

    connect(_playPause, &QToolButton::clicked, this, &VideoPlayerEditor::togglePlayback);
    connect(_player, &QMediaPlayer::playbackStateChanged, this, &VideoPlayerEditor::_updateControls);
    // The screen stays awake while the video plays.
    connect(_player, &QMediaPlayer::playbackStateChanged, _screenAwake, [this](QMediaPlayer::PlaybackState state) {
        _screenAwake->setHeld(state == QMediaPlayer::PlayingState);
    });
    connect(_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // The slider counts in int while the player uses 64 bits; the limit is reached at just
        // under 25 days of milliseconds.
        _seek->setRange(0, int(qMin<qint64>(duration, INT_MAX)));
        _updateControls();
    });
    connect(_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        // setValue() does not emit actionTriggered, so following the playback never causes a seek
        // of its own.
        if (!_userSeeking)
            _seek->setValue(int(qMin<qint64>(position, INT_MAX)));
        _updateControls();
    });
    connect(_seek, &QSlider::sliderPressed, this, [this] { _userSeeking = true; });
    // The player is moved once, on release, not at every step of the drag. The flag is cleared
    // first so that the position reports which follow can move the handle again.
    connect(_seek, &QSlider::sliderReleased, this, [this] {
        _userSeeking = false;
        seek(_seek->value());
    });
    // Clicks and keys on the bar move it without a drag.
    connect(_seek, &QSlider::actionTriggered, this, [this](int) {
        // actionTriggered is emitted before the slider takes over its new value, so reading
        // value() at once would seek to the old place. The queued call runs after the value has
        // changed. Drags also emit this signal and are left to sliderReleased.
        if (!_userSeeking)
            QMetaObject::invokeMethod(this, [this] { seek(_seek->value()); }, Qt::QueuedConnection);
    });
    connect(_volume, &QSlider::valueChanged, this, [this](int value) { _audio->setVolume(float(value) / 100.0f); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &VideoPlayerEditor::_onApplicationStateChanged);
    // The engine reports a file it cannot read either way, depending on where it gives up.
    connect(_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &reason) { _showFailure(reason); });
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia)
            _showFailure(_player->errorString());
    });

    // From here on the order matters: the connections above are in place before the source is set,
    // so that even an immediate error or duration report is received.
    setVolume(kStartVolume);
    _player->setSource(QUrl::fromLocalFile(filePath));
    _player->play();
    // Gives the button its icon and the label its text without waiting for a first signal.
    _updateControls();
}

// Stopping in the body, while the child objects still exist, lets the state change reach
// _screenAwake and release the screen.
VideoPlayerEditor::~VideoPlayerEditor()
{
    // The player goes with its view: stop it and let go of the file before the output dies.
    _player->stop();
    _player->setVideoOutput(static_cast<QObject *>(nullptr));
    _player->setSource(QUrl());
}

// Rounded because a share such as 0.4 has no exact float, and cutting off the fraction could give
// a number one too low.
int VideoPlayerEditor::volume() const
{
    return qRound(_audio->volume() * 100.0f);
}

// Out-of-range values are clamped, so 150 becomes 100. The output is set directly as well as
// through the slider, because the slider emits nothing when its value stays the same: a first call
// with 0 would otherwise leave the output untouched.
void VideoPlayerEditor::setVolume(int volume)
{
    volume = qBound(0, volume, 100);
    _audio->setVolume(float(volume) / 100.0f);
    _volume->setValue(volume);
}

void VideoPlayerEditor::play()
{
    _player->play();
}

void VideoPlayerEditor::pause()
{
    _player->pause();
}

// Paused and stopped are treated alike, so the button also starts a video that has run to its end.
void VideoPlayerEditor::togglePlayback()
{
    if (_player->playbackState() == QMediaPlayer::PlayingState)
        pause();
    else
        play();
}

// Only the lower end is limited here; a position past the end is passed on to the player.
void VideoPlayerEditor::seek(qint64 positionMs)
{
    _player->setPosition(qMax<qint64>(0, positionMs));
}

// Any state but active counts, which on a desktop includes another program's window taking the
// focus. Returning to active does nothing, so playback waits for the user.
void VideoPlayerEditor::_onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive && _player->playbackState() == QMediaPlayer::PlayingState)
        pause();
}

// Also runs on every position report, which keeps the time moving, for example "1:15 / 1:02:05".
void VideoPlayerEditor::_updateControls()
{
    const bool playing = _player->playbackState() == QMediaPlayer::PlayingState;
    _playPause->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    _playPause->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    _time->setText(clock(_player->position()) + QStringLiteral(" / ") + clock(_player->duration()));
}

bool VideoPlayerEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and still goes on to the box.
    if (watched == _videoBox && event->type() == QEvent::Resize)
        _fitVideo();
    return QWidget::eventFilter(watched, event);
}

void VideoPlayerEditor::_fitVideo()
{
    // A 16:9 box as wide as the space allows, centred; the video fits inside it.
    const QRect area = _videoBox->rect();
    // Width leads and height follows, unless that is too tall. An 800 x 600 area gives 800 x 450;
    // in 1600 x 600 the height would be 900, so it becomes 600 and the width 1066.
    int width = area.width();
    int height = width * 9 / 16;
    if (height > area.height()) {
        height = area.height();
        width = height * 16 / 9;
    }
    _video->setGeometry(QRect(area.center() - QPoint(width / 2, height / 2), QSize(width, height)));
    // The message gets the whole area, and gets it even while hidden, so it has the right size
    // when it is shown.
    _failure->setGeometry(area);
}

// The reason is updated on every call, the switch to the message happens only on the first. If an
// empty reason comes first and "X" second, the second call fills in and shows "X", then returns.
// The flag is set before stop(), so a report raised by stopping returns there too.
void VideoPlayerEditor::_showFailure(const QString &reason)
{
    // Both reports may come, one of them without a reason: keep the one that has it.
    if (!reason.isEmpty())
        _failureReason->setText(reason);
    _failureReason->setVisible(!_failureReason->text().isEmpty());
    if (std::exchange(_cannotPlay, true))
        return;
    // Stopped, not left "playing" nothing: that would keep the screen awake.
    _player->stop();
    _video->hide();
    _failure->show();
    // _video joined the box after _failure and so lies above it in the stacking order.
    _failure->raise();
    // Nothing in this class enables these again.
    _playPause->setEnabled(false);
    _seek->setEnabled(false);
}
