// Play, pause and stop of the windows that play a track (the track layout views and the
// utilities window): one track at a time through the track player, on its own thread, while
// the window goes on. It keeps the window's play state (stopped, playing, paused), enables the
// window's Stop and Pause commands to match (Pause checked while paused), and gives the status
// text "Playing track #%d" and then "Playing track #%d     %02ld:%02.2ld" as the track plays.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "ops/track_player.h"

class QAction;

namespace vantrel::app {

class CPlaybackController : public QObject {
public:
    enum State { kStopped, kPlaying, kPaused };

    // `show` puts a status text where the window shows it.
    CPlaybackController(QObject* parent, std::function<void(const QString&)> show);
    ~CPlaybackController() override;

    // The window's Stop and Pause commands.
    void SetActions(QAction* stop, QAction* pause);
    // Starts track `number` from `source` through the output of the [Sound] settings (a track
    // playing is stopped first); false with *error when the output cannot be opened.
    bool Play(int number, std::unique_ptr<engine::CPlaySource> source, std::string* error);
    // Playing → paused, paused → playing.
    void Pause();
    void Resume();
    void Stop();

    State GetState() const { return state_; }
    int Track() const { return track_; }
    QString Text() const { return text_; }
    // Frames played of the track.
    uint64_t Position() const { return player_.Position(); }

private:
    void Update();
    void SetState(State state);
    void Show(const QString& text);

    std::function<void(const QString&)> show_;
    engine::CTrackPlayer player_;
    QTimer timer_;
    QAction* stop_ = nullptr;
    QAction* pause_ = nullptr;
    State state_ = kStopped;
    int track_ = 0;
    QString text_;
    std::string failure_;  // why the player failed; written on its thread, read after it ended
};

// "Playing track #%d     %02ld:%02.2ld" of track `number` after `frames` frames of CD audio.
QString PlayingText(int number, uint64_t frames);

}  // namespace vantrel::app
