// The audio CD wizard's pages and its write.
#include "app/audio_cd_wizard.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/cdr_app.h"
#include "app/track_views.h"
#include "audio/audio_source.h"
#include "layout/audio_file_probe.h"

namespace vantrel::app {

// The page edits the wizard's layout by reference. The list mirrors doc_.Sources() in order, and
// the bar shows how much of the disc the layout fills.
CAudioTracksPage::CAudioTracksPage(layout::CCDRDoc& doc)
    : CBasePage("Add Audio Tracks", kAddAudioFiles, "Audio_Billboard.bmp"),
      doc_(doc),
      list_(new QListWidget),
      capacity_(new QProgressBar) {
    auto* layout = new QVBoxLayout(Body());
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton("Add &Files...");
    auto* remove = new QPushButton("&Remove");
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Stretch factor 1 gives any spare height to the track list rather than the buttons or the
    // bar.
    layout->addWidget(list_, 1);
    capacity_->setTextVisible(true);
    layout->addWidget(capacity_);
    connect(add, &QPushButton::clicked, this, [this] {
        // Each chosen file is added in turn. A refused file shows its warning and the rest are
        // still tried; cancelling the dialog gives an empty list and adds nothing.
        const QStringList files = QFileDialog::getOpenFileNames(
            this, "Add Audio Files", QString(), "Audio Files (*.wav *.aif *.aiff *.flac *.ogg *.mp3);;All Files (*)");
        for (const QString& file : files) AddFile(file);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow is -1 when nothing is selected. A row index equals a Sources() index because
        // Refresh fills the list in that order.
        const int row = list_->currentRow();
        if (row < 0) return;
        doc_.RemoveSource(static_cast<size_t>(row));
        Refresh();
    });
    Refresh();
}

// The path is made absolute before it is stored, so the layout does not depend on the working
// directory. The page refreshes after every add attempt, and the return value is AddAudioFile's
// own result.
bool CAudioTracksPage::AddFile(const QString& path) {
    const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
    // A file no reader recognises is refused rather than taken for raw samples.
    if (layout::ProbeAudioFile(file, {}, false).error == audio::kAudioRefused) {
        QMessageBox::warning(this, "Vantrel",
                             QString("\"%1\" is in no audio format Vantrel reads, so it was not added. Choose a WAVE, "
                                     "AIFF or other audio file.")
                                 .arg(path));
        return false;
    }
    const bool added = doc_.AddAudioFile(file, layout::kSourceAudioFile, 0, 0);
    Refresh();
    return added;
}

void CAudioTracksPage::Refresh() {
    list_->clear();
    for (const layout::CTrack& source : doc_.Sources())
        list_->addItem(QString("%1    %2").arg(QFileInfo(QString::fromStdString(source.name)).fileName(),
                                             QString::fromStdString(layout::SectorTimeText(source.length))));
    const int64_t used = doc_.SectorsToLeadOut();
    // Flooring the capacity at 1 keeps the division defined. The bar counts in tenths of a
    // percent: 180000 of 360000 sectors gives 500, and an overfull layout is capped at 1000. The
    // bar uses SectorsToLeadOut, while the text uses SpaceUsed.
    const int64_t capacity = std::max<int64_t>(doc_.Capacity(), 1);
    capacity_->setRange(0, 1000);
    capacity_->setValue(static_cast<int>(std::min<int64_t>(1000, used * 1000 / capacity)));
    capacity_->setFormat(QString("%1 of %2 used")
                             .arg(QString::fromStdString(layout::SectorTimeText(doc_.SpaceUsed())),
                                  QString::fromStdString(layout::SectorTimeText(doc_.Capacity()))));
    // Tells the wizard to re-evaluate the page's completeness after every change to the list.
    emit completeChanged();
}

// Next is refused with a warning until the layout holds at least one track.
bool CAudioTracksPage::validatePage() {
    if (!doc_.Sources().empty()) return true;
    QMessageBox::warning(this, "Vantrel", kNoTracks);
    return false;
}

// The layout gets its prompts and audio prober before any page can add files. The pages are added
// as recorder, tracks, next action, write options, insert disc and review. The review page's id is
// the last one added.
CAudioCdWizard::CAudioCdWizard(CCDRApp& app, QWidget* parent)
    : CWizard(app, kAudioCdWizardCaption, parent), record_(engine::COptionRecord::New(app.Clock())) {
    doc_.SetPrompts(&prompts_);
    doc_.SetAudioProber(layout::AudioFileProber());
    recorder_ = new CUnitPage(app, kRoleCdr, "Select a Recorder", "Choose the CD recorder that writes your CD.",
                              "pick_harddrive.bmp");
    AddPage(recorder_);
    tracks_ = new CAudioTracksPage(doc_);
    AddPage(tracks_);

    action_ = new CActionPage(kReadyToCreate, kEnterAudioLayoutManager);
    AddPage(action_);

    options_ = new CWriteOptionsPage(record_, [this] { return recorder_->Unit(); });
    AddPage(options_);
    EndLayoutManagerAt(action_, options_);
    AddPage(NewInsertDiscPage());
    auto* review_page = new CBasePage("Ready to Create the CD", "Click Finish to write the CD.", "Thumbs up.bmp");
    review_ = NewReviewList();
    (new QVBoxLayout(review_page->Body()))->addWidget(review_);
    AddPage(review_page);
    review_page_ = pageIds().back();
}

// The zero is set after Apply, so it overrides whatever the options page wrote into discFormat.
void CAudioCdWizard::ApplyChoices() {
    options_->Apply(record_, app_.GetJob());
    record_.discFormat = 0;  // the wizard's layout writes Track-At-Once
}

// Makes the wizard's recorder the program's CD-R selection. It also rebuilds the window's layout
// from this layout's sources and disc tracks, and copies the write options before the window
// redraws.
void CAudioCdWizard::HandOver(CTrackLayoutWindow& window) {
    ApplyChoices();
    app_.Select(kRoleCdr, recorder_->Unit());
    window.Doc().RestoreLayout(doc_.Sources(), doc_.DiscTracks());
    window.Options() = record_;
    window.Refresh();
}

// Only the review page does extra work. A new writer is built each time that page is shown, so
// options changed after going back are picked up. The rows are recorder, track count with singular
// or plural, total length, and then the write option rows.
void CAudioCdWizard::initializePage(int id) {
    CWizard::initializePage(id);
    if (id != review_page_) return;
    engine::CCDRJob& job = app_.GetJob();
    ApplyChoices();
    writer_ = std::make_unique<layout::CLayoutWriter>(doc_, record_);
    writer_->recorder = recorder_->Unit();
    writer_->recorderName = recorder_->UnitName().toStdString();
    writer_->prompts = &prompts_;
    writer_->SetWriteMethod(job, job.simulate != 0, job.realAfterSimulation != 0, false);
    const size_t count = doc_.DiscTracks().size();
    std::vector<layout::ReviewRow> rows = {
        {"Recorder:", writer_->recorderName},
        {"Number of tracks:", std::to_string(count) + (count == 1 ? " track" : " tracks")},
        {"Total length:", layout::SectorTimeText(doc_.SpaceUsed())}};
    for (const layout::ReviewRow& row : layout::WriteOptionRows(record_, writer_->WriteMethodText(), false))
        rows.push_back(row);
    ShowReviewRows(review_, rows);
}

// writer_ only exists once the review page has been shown. The jobThread hook sends the writer's
// work through the program's job thread. If RunOperationCommand refuses because another operation
// runs, written stays false.
bool CAudioCdWizard::WriteCd() {
    writer_->jobThread = [this](const std::function<void()>& body) { app_.RunOnJobThread(body); };
    bool written = false;
    app_.RunOperationCommand([&] { written = writer_->WriteLayout(app_.GetJob(), true); });
    return written;
}

WizardEnd CAudioCdWizard::Execute() {
    // The review page, the chosen next action and the write are passed as callbacks to
    // RunUntilWritten.
    return RunUntilWritten(review_page_, [this] { return Choice(); }, [this] { return WriteCd(); });
}

}  // namespace vantrel::app
