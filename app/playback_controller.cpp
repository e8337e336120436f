// The play state of a window and the track player behind it.
#include "app/playback_controller.h"

#include <QAction>
#include <QMessageBox>
#include <QWidget>

#include "frame/sound_settings.h"
#include "platform/settings_store.h"

namespace vantrel::app {

namespace {
// The running time is brought up to date, and the end of the track noticed, this often.
constexpr int kUpdateMilliseconds = 100;
constexpr uint64_t kFramesPerMinute = 2646000;
}  // namespace

QString PlayingText(int number, uint64_t frames) {
    // "%02.2ld" of the seconds as the compiler accepts it: the same two digits.
    return QString::asprintf("Playing track #%d     %02ld:%.2ld", number, static_cast<long>(frames / kFramesPerMinute),
                             static_cast<long>(frames % kFramesPerMinute / engine::kPlayRate));
}

CPlaybackController::CPlaybackController(QObject* parent, std::function<void(const QString&)> show)
    : QObject(parent), show_(std::move(show)) {
    timer_.setInterval(kUpdateMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &CPlaybackController::Update);
}

CPlaybackController::~CPlaybackController() { player_.Stop(); }

void CPlaybackController::SetActions(QAction* stop, QAction* pause) {
    stop_ = stop;
    pause_ = pause;
    if (pause_ != nullptr) pause_->setCheckable(true);
    SetState(state_);
}

bool CPlaybackController::Play(int number, std::unique_ptr<engine::CPlaySource> source, std::string* error) {
    Stop();
    const engine::CSoundSettings settings = engine::CSoundSettings::Load(platform::UserHivePath());
    failure_.clear();
    const auto ended = [this](engine::CTrackPlayer::Ending, const std::string& why) { failure_ = why; };
    if (!player_.Play(std::move(source), settings.output, nullptr, ended, error)) return false;
    track_ = number;
    Show(QString::asprintf("Playing track #%d", number));
    SetState(kPlaying);
    timer_.start();
    return true;
}

void CPlaybackController::Pause() {
    if (state_ != kPlaying) return;
    player_.Pause();
    SetState(kPaused);
}

void CPlaybackController::Resume() {
    if (state_ != kPaused) return;
    player_.Resume();
    SetState(kPlaying);
}

void CPlaybackController::Stop() {
    if (state_ == kStopped) return;
    timer_.stop();
    player_.Stop();
    SetState(kStopped);
}

void CPlaybackController::Update() {
    if (player_.Playing()) {
        if (state_ == kPlaying) Show(PlayingText(track_, player_.Position()));
        return;
    }
    // The track has played to its end (or its source or the output failed): the window stops.
    timer_.stop();
    const bool played = player_.Wait() == engine::CTrackPlayer::Ending::kPlayed;
    SetState(kStopped);
    if (played) {
        Show(PlayingText(track_, player_.Frames()));
        return;
    }
    Show(QString::asprintf("Track #%d was not played to its end", track_));
    QMessageBox::warning(qobject_cast<QWidget*>(parent()), "Vantrel",
                         QString("Track #%1 was not played to its end: %2").arg(track_).arg(QString::fromStdString(failure_)));
}

void CPlaybackController::SetState(State state) {
    state_ = state;
    if (stop_ != nullptr) stop_->setEnabled(state != kStopped);
    if (pause_ != nullptr) {
        pause_->setEnabled(state != kStopped);
        pause_->setChecked(state == kPaused);
    }
}

void CPlaybackController::Show(const QString& text) {
    text_ = text;
    if (show_) show_(text);
}

}  // namespace vantrel::app
