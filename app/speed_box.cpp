// The write speed box and the speeds a recorder reports.
#include "app/speed_box.h"

#include <algorithm>

#include "frame/cdr_job.h"
#include "ops/unit_write_recorder.h"

namespace vantrel::app {

using engine::CCDRJob;

std::vector<int> RecorderWriteSpeeds(const devices::CSCSIAddress& address) {
    std::vector<int> factors;
    auto recorder = engine::CreateUnitWriteRecorder();
    // A recorder that does not open gives an empty list, and Close is called only on one that
    // opened.
    if (recorder->Open(address) != engine::CWriteRecorder::kOpened) return factors;
    // A factor is kept only when the recorder would set exactly that factor and it is no faster
    // than kFastestWriteSpeed; the list follows the order of kTodaySpeedFactors.
    for (int factor : CCDRJob::kTodaySpeedFactors)
        if (factor <= CCDRJob::kFastestWriteSpeed && recorder->SpeedFactorFor(factor) == factor)
            factors.push_back(factor);
    recorder->Close();
    return factors;
}

CSpeedBox::CSpeedBox(int32_t choice, const QString& fastest, QWidget* parent)
    : QComboBox(parent), fastest_(fastest), choice_(choice) {
    // A stored choice that has no write speed falls back to 0, the fastest.
    if (choice_ != 0 && CCDRJob::WriteSpeedOfChoice(choice_) == 0) choice_ = 0;
    Offer({});
}

void CSpeedBox::Offer(const std::vector<int>& factors) {
    // On the first call the box is empty, so the constructor's choice_ stands; later calls keep
    // the user's pick across the rebuild.
    if (count() > 0) choice_ = Choice();
    clear();
    addItem(fastest_, 0);
    for (int32_t choice = 1; choice <= 5; ++choice)
        addItem(QString("%1x").arg(CCDRJob::WriteSpeedOfChoice(choice)), choice);
    std::vector<int> today = factors;
    // A stored speed of today stays on offer, so that looking at the page never changes it.
    if (choice_ >= CCDRJob::kTodaySpeedChoiceBase) today.push_back(CCDRJob::WriteSpeedOfChoice(choice_));
    std::sort(today.begin(), today.end());
    // Sorting and dropping duplicates lists the stored speed once when the recorder also reports
    // it.
    today.erase(std::unique(today.begin(), today.end()), today.end());
    for (int factor : today)
        if (const int32_t choice = CCDRJob::SpeedChoiceOf(factor); choice >= CCDRJob::kTodaySpeedChoiceBase)
            addItem(QString("%1x").arg(factor), choice);
    // A choice that has no item (findData gives -1) selects index 0, the fastest.
    setCurrentIndex(std::max(0, findData(choice_)));
}

void CSpeedBox::OfferSpeedsOf(const devices::CSCSIAddress& address) {
    // Asking again for the same recorder does not open it again; another address is asked anew.
    if (asked_ && address == asked_of_) return;
    asked_ = true;
    asked_of_ = address;
    Offer(RecorderWriteSpeeds(address));
}

// With no current item (index -1) the last kept choice_ is returned.
int32_t CSpeedBox::Choice() const { return currentIndex() >= 0 ? currentData().toInt() : choice_; }

}  // namespace vantrel::app
