// The client side of a jukebox: a changer that moves blank discs into a recorder and takes
// written ones back. A write asks four things of it, each answered with a status; how a
// client reaches its changer is the client's own affair.
#pragma once

#include "devices/scsi_address.h"

namespace vantrel::devices {

enum class JukeboxStatus { kSuccess, kMoveFailed, kNoBlankDisc, kFailure };

class CJukeboxClient {
public:
    virtual ~CJukeboxClient() = default;
    virtual JukeboxStatus Connect() = 0;
    // Puts a blank disc into the drive at `writer`.
    virtual JukeboxStatus SelectBlankDisc(const CSCSIAddress& writer) = 0;
    // Takes the disc in the drive at `writer` back into the jukebox.
    virtual JukeboxStatus ReturnDisc(const CSCSIAddress& writer) = 0;
    virtual void Disconnect() = 0;
};

}  // namespace vantrel::devices
