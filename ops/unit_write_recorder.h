// The recorder of the writing operation on a real (or virtual) drive: a CCDRUnit opened on
// the writer address, whose writer object runs the Track-At-Once and Disc-At-Once sequences.
#pragma once

#include <memory>
#include <vector>

#include "drives/writers/cue_list.h"
#include "drives/writers/write_sequence.h"
#include "ops/write_recorder.h"

namespace vantrel::devices {
class CCDRUnit;
}

namespace vantrel::engine {

// The recorder on the writer unit, written through whichever writer its drive class binds.
std::shared_ptr<CWriteRecorder> CreateUnitWriteRecorder();

// The writer's Track-At-Once or Disc-At-Once sequence, fed by the pump.
std::unique_ptr<CWriteSequence> CreateUnitWriteSequence(devices::CCDRUnit& unit, drives::CCDWriter& writer,
                                                  const WriteSequenceSetup& setup);
// The cue list of a Disc-At-Once write and the track list of a Track-At-Once write.
drives::CueList CueListOf(const WriteSequenceSetup& setup);
std::vector<drives::TaoTrack> TaoTracksOf(const WriteSequenceSetup& setup);

// Shows a drive failure: the message, the sense-key message and the SCSI error line.
void ReportDriveFailure(COpWindowLink& link, devices::CCDRUnit& unit, const char* message);

}  // namespace vantrel::engine
