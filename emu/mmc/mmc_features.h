// The MMC commands a drive answers about itself rather than about the disc in it: GET
// CONFIGURATION (its profiles, the current one, and the features a CD drive or recorder
// reports), READ BUFFER CAPACITY, READ BUFFER, REZERO UNIT, MECHANISM STATUS, GET PERFORMANCE
// and, for recorders, SEND OPC INFORMATION, and for CD/DVD drives READ DISC STRUCTURE. Outside
// CD programs send them before anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "emu/disc/disc_model.h"
#include "emu/virtual_drive.h"

namespace vantrel::emu {

// What the commands report, taken from the drive and its disc when the command comes.
struct MmcDriveFacts {
    bool recorder = false;
    bool rewriter = false;
    bool sao = false;  // takes cue sheets (session at once)
    bool raw = false;  // writes raw Disc-At-Once
    std::optional<DiscKind> disc;  // nullopt: no disc in the drive
    bool writable = false;         // the disc has room for a next track
    bool tray_open = false;
    std::uint32_t capacity = 0;    // blocks, for the performance descriptors
    std::uint16_t buffer_kb = 0;
    std::optional<std::uint32_t> buffer_fill;  // bytes waiting in a paced drive's buffer
    std::uint16_t read_speed = 0;  // kB/s
    std::uint16_t write_speed = 0;
    bool dvd = false;                   // lists the DVD profiles of a drive of today
    bool underrun_protection = false;   // offers buffer under-run protection (BUF)
    std::vector<std::uint16_t> write_speeds;  // kB/s, fastest first; empty: write_speed alone
};

// A reply (cut at the allocation length by the caller) or a refusal.
struct FeatureAnswer {
    std::vector<std::uint8_t> reply;
    std::uint32_t allocation = 0;
    std::optional<SenseTriple> refused;
};

// The operation codes answered here.
const std::vector<std::uint8_t>& FeatureOpcodes();

// The answer to one of FeatureOpcodes(); nullopt for any other command.
std::optional<FeatureAnswer> AnswerFeatureCommand(const VirtualCommand& c, const MmcDriveFacts& facts);

}  // namespace vantrel::emu
