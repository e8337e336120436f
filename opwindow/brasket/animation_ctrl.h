// The animation control of the operation window and the clips the library holds. Every clip is
// drawn here (a turning disc with a motif of the window kind); there are no outside media files.
// Each window kind has a large and a small clip; kinds 6 and 15 have none and show an empty area.
#pragma once

#include <QTimer>
#include <QWidget>

namespace brasket {

// Clip numbers of a window kind (0..15); 0 for an unknown kind.
unsigned LargeClipForKind(int kind);
unsigned SmallClipForKind(int kind);
// True when the library holds the clip.
bool HasClip(unsigned clip);

class CAnimationCtrl : public QWidget {
public:
    // The control plays the large clip when it is at least this many pixels high.
    static constexpr int kLargeClipMinHeight = 59;

    explicit CAnimationCtrl(QWidget* parent = nullptr);

    // Opens the clip and plays it; false (empty area) when the library does not hold it.
    bool Open(unsigned clip);
    void Stop();
    bool IsPlaying() const { return timer_.isActive(); }
    unsigned Clip() const { return clip_; }
    int Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    unsigned clip_ = 0;
    int frame_ = 0;
};

}  // namespace brasket
