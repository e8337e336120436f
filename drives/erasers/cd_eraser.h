// CCDEraser: the erase object a CD-RW unit binds for drive classes 2001, 2003 to 2008 and the
// generic MMC recorder class. It sends BLANK for an erase type and tells the caller, poll by
// poll, when the drive is done.
// Two families differ in how: the waiting family sends BLANK without the immediate bit and
// watches its own request; the immediate family sets the bit and asks the drive
// (waiting_eraser.cpp, immediate_eraser.cpp).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "devices/drive_object.h"

namespace vantrel::devices {
class CSCSIUnit;
}

namespace vantrel::drives {

// Blanking types of the BLANK command.
namespace blanking_type {
inline constexpr int kDisc = 0;
inline constexpr int kMinimal = 1;
inline constexpr int kUnreserveTrack = 3;
inline constexpr int kUncloseSession = 5;
inline constexpr int kSession = 6;
}  // namespace blanking_type

class CCDEraser : public devices::CEraseObject {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    explicit CCDEraser(devices::CSCSIUnit& unit) : unit_(unit) {}

    // Test writing off, then BLANK of the type (the last track first reopens its session).
    // An unknown erase type is status 1506.
    int Erase(int erase_type) override;

    // Tests replace the pauses between polls.
    void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

protected:
    // Sends the last BLANK of an erase in the family's way; `background` is the unit's
    // background-request flag as the caller left it.
    virtual int Blank(int type, bool background) = 0;
    // Puts BLANK of the type into the unit's command block; ExecuteBlank also sends it and
    // waits for the answer.
    void SetBlankCdb(int type, bool immediate);
    int ExecuteBlank(int type, bool immediate);
    void Sleep(std::chrono::milliseconds duration);

    devices::CSCSIUnit& unit_;

private:
    Sleeper sleeper_;
};

// Drive classes 2001, 2005 and 2006.
class CWaitingEraser final : public CCDEraser {
public:
    using CCDEraser::CCDEraser;
    int Poll(int& immediate) override;

protected:
    int Blank(int type, bool background) override;
};

// Drive classes 2003, 2004, 2007 and the generic MMC recorder class; with own_poll the class 2008, which reports an erase in
// progress only as "operation in progress".
class CImmediateEraser final : public CCDEraser {
public:
    CImmediateEraser(devices::CSCSIUnit& unit, bool own_poll) : CCDEraser(unit), own_poll_(own_poll) {}
    int Poll(int& immediate) override;

    // The wait for the drive to report a started erase: a blank over before the first look
    // ends it as done, not as a drive that never started.
    static constexpr int kStartPolls = 10;
    static constexpr std::chrono::milliseconds kStartPollInterval{500};

protected:
    int Blank(int type, bool background) override;

private:
    bool own_poll_;
};

// Registers the erase objects of the CD-RW drive classes (idempotent).
void RegisterErasers();

}  // namespace vantrel::drives
