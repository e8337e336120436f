// The audio CD wizard: the recorder, the audio files (a new audio layout, Track-At-Once), what
// to do next, the write options, the start page and the review. "Create CD now" writes the
// layout quietly on the job thread; a failed write shows the wizard again on its review page.
#pragma once

#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <memory>

#include "app/data_cd_wizard.h"
#include "app/message_prompts.h"
#include "layout/ccdr_doc.h"

namespace vantrel::app {

inline constexpr char kAudioCdWizardCaption[] = "Create an Audio CD Wizard";
inline constexpr char kEnterAudioLayoutManager[] = "&Enter the Audio Layout Manager for additional options.";
inline constexpr char kAddAudioFiles[] = "Add the audio files you want transferred to the CD:";
inline constexpr char kNoTracks[] = "You must add one or more tracks to the layout!";
inline constexpr char kReadyToCreate[] = "You have provided the necessary information needed to create your CD.";

// The audio files of the layout, with the space they fill on the disc.
class CAudioTracksPage : public CBasePage {
public:
    explicit CAudioTracksPage(layout::CCDRDoc& doc);
    // Adds an audio file as the Add button does after its dialog; false when the layout
    // refused it (the layout has said why).
    bool AddFile(const QString& path);
    QListWidget* List() const { return list_; }
    bool validatePage() override;

private:
    void Refresh();

    layout::CCDRDoc& doc_;
    QListWidget* list_;
    QProgressBar* capacity_;
};

class CTrackLayoutWindow;

class CAudioCdWizard : public CWizard {
public:
    CAudioCdWizard(CCDRApp& app, QWidget* parent = nullptr);

    // Shows the wizard until it is cancelled, writes its CD, or hands over to the layout window.
    WizardEnd Execute();

    CUnitPage* RecorderPage() const { return recorder_; }
    CAudioTracksPage* TracksPage() const { return tracks_; }
    CWriteOptionsPage* OptionsPage() const { return options_; }
    QRadioButton* CreateNowButton() const { return action_->CreateNowButton(); }
    CActionPage* ActionPage() const { return action_; }
    int Choice() const { return action_->Choice(); }
    layout::CCDRDoc& Layout() { return doc_; }

    // "Enter the Audio Layout Manager": the layout window gets the tracks, the write options
    // and the recorder.
    void HandOver(CTrackLayoutWindow& window);

    void initializePage(int id) override;

private:
    // The write options page into the option record and the job.
    void ApplyChoices();
    bool WriteCd();

    layout::CCDRDoc doc_{layout::kLayoutAudioCD, layout::kTrackAtOnce};
    CMessageBoxPrompts prompts_{this};
    engine::COptionRecord record_;
    std::unique_ptr<layout::CLayoutWriter> writer_;
    CUnitPage* recorder_;
    CAudioTracksPage* tracks_;
    CActionPage* action_;
    CWriteOptionsPage* options_;
    QTreeWidget* review_;
    int review_page_ = -1;
};

}  // namespace vantrel::app
