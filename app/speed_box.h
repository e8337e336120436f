// The write speed box of the desktop program: the design's six choices (the recorder's fastest,
// 1x, 2x, 4x, 6x, 8x) and beside them the speeds of today's recorders that the chosen recorder
// says it can write at. Each item stores the speed choice of the option record, the same value
// vantrel-cli --speed stores (0 to 5, or 100 + N for N times).
#pragma once

#include <QComboBox>
#include <cstdint>
#include <vector>

#include "devices/scsi_address.h"

namespace vantrel::app {

// The speeds above 8x, up to the fastest write speed, that the recorder at `address` can set,
// slowest first; none when it cannot be opened or offers none.
std::vector<int> RecorderWriteSpeeds(const devices::CSCSIAddress& address);

class CSpeedBox : public QComboBox {
public:
    // choice: the record's speed choice; a choice that is no speed shows as the fastest.
    // fastest: the text of choice 0.
    explicit CSpeedBox(int32_t choice, const QString& fastest = "Fastest", QWidget* parent = nullptr);

    // Offers the six choices and `factors` (today's speeds, slowest first); the current choice
    // stays, also when the recorder does not offer it.
    void Offer(const std::vector<int>& factors);
    // Offers the speeds of the recorder at `address` (asked once per recorder).
    void OfferSpeedsOf(const devices::CSCSIAddress& address);
    int32_t Choice() const;

private:
    QString fastest_;
    int32_t choice_;
    bool asked_ = false;
    devices::CSCSIAddress asked_of_;
};

}  // namespace vantrel::app
