// The virtual drive: command dispatch, the commands every drive answers, mode pages,
// and fault injection (with the hold gate tests release commands through).
#include "emu/virtual_drive.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "cdformat/sector_sizes.h"
#include "platform/byte_order.h"

namespace vantrel::emu {

namespace {
constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;

// Writes text into a fixed-width field at offset, padding with blanks and cutting anything past
// width; out must already hold offset + width bytes.
void PutPadded(std::vector<std::uint8_t>& out, std::size_t offset, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
}

// Accepts only a whole, non-empty string of digits in the given base; a sign, a trailing character
// or a value too large for 32 bits makes it return false.
bool ParseNumber(std::string_view text, std::uint32_t& value, int base = 10) {
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// WRITE(6), WRITE(10) and WRITE(12): the only commands a corrupt fault can alter.
bool IsWrite(std::uint8_t op) { return op == 0x0A || op == 0x2A || op == 0xAA; }

// Whether a write's range holds `lba`. A Disc-At-Once write begins before LBA 0: its start is
// a signed address.
bool CoversLba(const std::pair<std::uint32_t, std::uint32_t>& range, std::uint32_t lba) {
    // Reading the start as signed turns a pre-gap start such as 0xFFFFFF6A into -150, so a
    // 300-block write from there covers LBAs 0 through 149.
    const std::int64_t start = static_cast<std::int32_t>(range.first);
    return std::int64_t{lba} >= start && std::int64_t{lba} < start + range.second;
}

// The LBA range a command covers (start, count), for faults placed at an LBA.
std::optional<std::pair<std::uint32_t, std::uint32_t>> CommandRange(const VirtualCommand& c) {
    // A zero transfer length is counted as one block for the 10-, 12-byte and READ CD forms, so an
    // LBA fault still matches the start address. READ(6) follows the standard instead: its length
    // byte 0 means 256 blocks.
    switch (c.Op()) {
        case 0x08:
        case 0x0A:  // READ(6), WRITE(6)
            // READ(6)/WRITE(6) carry a 21-bit LBA in bytes 1-3; for bytes 01 02 03 and length 0
            // this gives LBA 0x010203 and 256 blocks.
            return std::pair<std::uint32_t, std::uint32_t>{
                ((c.Byte(1) & 0x1Fu) << 16) | (c.Byte(2) << 8) | c.Byte(3), c.Byte(4) == 0 ? 256u : c.Byte(4)};
        case 0x28: case 0x2A: case 0x2E: case 0x2F: case 0x35:  // 10-byte block commands
            if (c.cdb_length < 10) return std::nullopt;
            return std::pair<std::uint32_t, std::uint32_t>{platform::LoadBE32(c.cdb + 2),
                                                           std::max<std::uint32_t>(1, (c.Byte(7) << 8) | c.Byte(8))};
        case 0xA8: case 0xAA:  // 12-byte block commands
            if (c.cdb_length < 10) return std::nullopt;
            return std::pair<std::uint32_t, std::uint32_t>{platform::LoadBE32(c.cdb + 2),
                                                           std::max<std::uint32_t>(1, platform::LoadBE32(c.cdb + 6))};
        case 0xBE:  // READ CD: a 24-bit length; byte 9 holds the sector fields asked for
            if (c.cdb_length < 10) return std::nullopt;
            return std::pair<std::uint32_t, std::uint32_t>{
                platform::LoadBE32(c.cdb + 2), std::max<std::uint32_t>(1, (c.Byte(6) << 16) | (c.Byte(7) << 8) | c.Byte(8))};
        case 0x44:  // READ HEADER
            if (c.cdb_length < 6) return std::nullopt;
            return std::pair<std::uint32_t, std::uint32_t>{platform::LoadBE32(c.cdb + 2), 1};
        default:
            return std::nullopt;
    }
}
}  // namespace

// A profile's own inquiry bytes are returned as they are, in place of the 36-byte standard reply
// built below.
std::vector<std::uint8_t> VirtualDriveProfile::InquiryBytes() const {
    if (!inquiry.empty()) return inquiry;
    std::vector<std::uint8_t> out(36, 0);
    out[0] = static_cast<std::uint8_t>(peripheral_type & 0x1F);
    // Peripheral type 0 (direct-access disk) is reported as fixed; every other type sets the
    // removable-medium bit.
    out[1] = peripheral_type == 0 ? 0x00 : 0x80;  // removable medium
    out[2] = static_cast<std::uint8_t>(ansi_version & 0x07);
    out[3] = 0x02;  // response data format
    out[4] = 31;    // additional length
    PutPadded(out, 8, vendor, 8);
    PutPadded(out, 16, product, 16);
    PutPadded(out, 32, revision, 4);
    return out;
}

// The form is "OP RESULT [lba=N] [after=N] [times=N]", with OP a hex code or *, and RESULT
// KEY/ASC/ASCQ in hex, 'hang' or 'corrupt'. For example "0x28 3/11/0 lba=100 times=2" gives opcode
// 0x28, sense 3/11/00, LBA 100 and two firings. On failure *error (when given) names the whole
// text and the reason.
std::optional<FaultRule> FaultRule::Parse(std::string_view text, std::string* error) {
    std::istringstream in{std::string(text)};
    std::string word;
    FaultRule rule;
    auto fail = [&](const std::string& why) -> std::optional<FaultRule> {
        if (error != nullptr) *error = "fault '" + std::string(text) + "': " + why;
        return std::nullopt;
    };
    if (!(in >> word)) return fail("empty");
    if (word == "*") {
        rule.opcode = -1;
    } else {
        std::uint32_t op = 0;
        std::string_view digits = word;
        if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
        if (!ParseNumber(digits, op, 16) || op > 0xFF) return fail("operation code must be hex 00-FF or *");
        rule.opcode = static_cast<int>(op);
    }
    if (!(in >> word)) return fail("missing sense KEY/ASC/ASCQ, 'hang' or 'corrupt'");
    if (word == "hang") {
        rule.no_answer = true;
    } else if (word == "corrupt") {
        rule.corrupt = true;
    } else {
        const auto s1 = word.find('/');
        // When there is no first slash the second search also starts at npos and fails, so both
        // cases reach the same error below.
        const auto s2 = word.find('/', s1 == std::string::npos ? s1 : s1 + 1);
        std::uint32_t k = 0, a = 0, q = 0;
        if (s1 == std::string::npos || s2 == std::string::npos ||
            !ParseNumber(std::string_view(word).substr(0, s1), k, 16) ||
            !ParseNumber(std::string_view(word).substr(s1 + 1, s2 - s1 - 1), a, 16) ||
            !ParseNumber(std::string_view(word).substr(s2 + 1), q, 16) || k > 0x0F || a > 0xFF || q > 0xFF)
            return fail("sense must be KEY/ASC/ASCQ in hex");
        rule.sense = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(q)};
    }
    while (in >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos) return fail("unknown word '" + word + "'");
        const std::string key = word.substr(0, eq);
        std::uint32_t value = 0;
        // Option values are decimal, unlike the hex opcode and sense before them.
        if (!ParseNumber(std::string_view(word).substr(eq + 1), value)) return fail("bad number in '" + word + "'");
        if (key == "lba") {
            rule.lba = value;
        } else if (key == "after") {
            rule.after_calls = value;
        } else if (key == "times") {
            // Clamped to 2^30 so the count fits in an int; the negative values MatchFault treats
            // as unlimited cannot be written in the text.
            rule.times = static_cast<int>(std::min<std::uint32_t>(value, 1u << 30));
        } else {
            return fail("unknown option '" + key + "'");
        }
    }
    // A corrupt rule has to name the sector whose byte is flipped; MatchFault reads lba without a
    // further check.
    if (rule.corrupt && !rule.lba) return fail("corrupt needs lba=N, the sector to change");
    return rule;
}

// The flag is set under the lock and the wake comes after it is released; WaitCancelled and
// WaitCancelledOr check the flag under the same lock, so neither can miss it.
void CancelToken::Cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    cv_.notify_all();
}

// Clears the flag so the token can serve another request; it wakes nobody.
void CancelToken::Reset() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
}

// True when cancelled before the bound runs out, false on timeout.
bool CancelToken::WaitCancelled(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound, [this] { return cancelled_; });
}

// The released predicate runs under this token's lock, so it may read only state that does not
// need that lock, such as the gate's atomic open_. Cancellation wins: a request both released and
// cancelled reports kCancelled.
CancelToken::WaitEnd CancelToken::WaitCancelledOr(const std::function<bool()>& released,
                                                  std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    const bool ended = cv_.wait_for(lock, bound, [&] { return cancelled_ || released(); });
    if (cancelled_) return WaitEnd::kCancelled;
    return ended ? WaitEnd::kReleased : WaitEnd::kBound;
}

void CancelToken::Wake() {
    // Taking the lock orders this wake after a waiter's last check of its condition.
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
}

// Lets a test wait until some request has entered Hold. held_ counts entries into Hold, so after
// the first one this returns true at once; it returns false if the gate opened or the bound passed
// first.
bool HoldGate::WaitHeld(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, bound, [this] { return held_ > 0 || open_.load(); });
    return held_ > 0;
}

void HoldGate::Open() {
    {
        // Under the gate's lock, so that no waiting request can leave (and its token go away)
        // before it has been woken.
        std::lock_guard lock(mutex_);
        open_ = true;
        // Each held request waits on its own token, not on cv_, so it has to be woken through its
        // token for it to recheck open_.
        for (CancelToken* token : holding_) token->Wake();
    }
    // Also wakes WaitHeld callers, which stop waiting once the gate is open.
    cv_.notify_all();
}

// Registers the token before waiting, so an Open that comes in between still finds it and wakes
// it.
CancelToken::WaitEnd HoldGate::Hold(CancelToken& cancel, std::chrono::milliseconds bound) {
    {
        std::lock_guard lock(mutex_);
        ++held_;
        holding_.push_back(&cancel);
    }
    // Lets WaitHeld see the new held_.
    cv_.notify_all();
    const CancelToken::WaitEnd end = cancel.WaitCancelledOr([this] { return open_.load(); }, bound);
    std::lock_guard lock(mutex_);
    // After this erase, under the gate's lock, Open no longer touches the token, so the caller may
    // destroy it once Hold returns.
    holding_.erase(std::find(holding_.begin(), holding_.end(), &cancel));
    return end;
}

// The common handlers go in first, so a family that installs the same opcode replaces them.
VirtualDrive::VirtualDrive(VirtualDriveProfile profile) : profile_(std::move(profile)) {
    InstallCommonHandlers();
    InstallFamily();
}

VirtualDrive::~VirtualDrive() = default;

// A later call for the same opcode replaces the earlier entry. With needs_medium set, Dispatch
// answers with a not-ready sense instead of calling the handler when no medium is present or the
// tray is open.
void VirtualDrive::SetHandler(std::uint8_t opcode, Handler handler, bool needs_medium) {
    handlers_[opcode] = HandlerEntry{std::move(handler), needs_medium};
}

// The length byte is always recomputed from the page's size, and the changeable mask is padded
// with zeros (fixed bytes) to the same size. Its first two bytes are zeroed so code and length can
// never change. The page is stored under its code without the top two bits, with defaults and
// current both set to the given bytes, and it replaces any page with the same code.
void VirtualDrive::AddModePage(std::vector<std::uint8_t> page, std::vector<std::uint8_t> changeable) {
    if (page.size() < 2) return;
    page[1] = static_cast<std::uint8_t>(page.size() - 2);
    changeable.resize(page.size(), 0);
    changeable[0] = 0;
    changeable[1] = 0;
    const std::uint8_t code = page[0] & 0x3F;
    mode_pages_[code] = ModePage{page, page, changeable};
}

void VirtualDrive::InstallCommonHandlers() {
    SetHandler(0x12, [this](const VirtualCommand& c) { return Inquiry(c); });
    SetHandler(0x00, [this](const VirtualCommand& c) { return TestUnitReady(c); }, true);
    SetHandler(0x03, [this](const VirtualCommand& c) { return RequestSense(c); });
    SetHandler(0x1A, [this](const VirtualCommand& c) { return ModeSense(c, false); });
    SetHandler(0x5A, [this](const VirtualCommand& c) { return ModeSense(c, true); });
    SetHandler(0x15, [this](const VirtualCommand& c) { return ModeSelect(c, false); });
    SetHandler(0x55, [this](const VirtualCommand& c) { return ModeSelect(c, true); });
    SetHandler(0x1B, [this](const VirtualCommand& c) { return StartStopUnit(c); });
    SetHandler(0x25, [this](const VirtualCommand& c) { return ReadCapacity(c); }, true);
}

// Every rewriter family also counts as a recorder, so rewriters get the recorder pages and write
// bits as well.
bool IsRecorderFamily(const std::string& family) {
    return family == "mmc-cdr" || family == "philips" || family == "pioneer" || family == "ricoh" || family == "yamaha" ||
           family == "sony" ||
           IsRewriterFamily(family);
}

bool IsRewriterFamily(const std::string& family) {
    return family == "mmc-cdrw" || family == kRawPqFamily || family == kVendorWriteFamily || family == kTrackListFamily ||
           family == "jvc" || family == kModernRecorderFamily;
}

void VirtualDrive::InstallFamily() {
    const std::string& f = profile_.family;
    // Only families whose name begins with "mmc" get mode pages here; other families add their
    // own.
    const bool mmc = f.rfind("mmc", 0) == 0;
    if (!mmc) return;
    const bool cdr = IsRecorderFamily(f);
    const bool cdrw = IsRewriterFamily(f);
    // Capabilities and mechanical status page.
    std::vector<std::uint8_t> caps(22, 0);
    caps[0] = 0x2A;
    caps[2] = 0x03;                                                             // reads CD-R and CD-RW
    // A rewriter sets both write bits and test write (0x07); a plain mmc-cdr sets 0x05; a reader
    // sets none.
    caps[3] = static_cast<std::uint8_t>((cdr ? 0x01 : 0) | (cdrw ? 0x02 : 0));  // writes CD-R / CD-RW
    caps[3] |= cdr ? 0x04 : 0;                                                  // test write
    caps[4] = 0x71;                                                             // audio play, mode 2 forms, multisession
    caps[5] = 0x03;                                                             // CD-DA commands, accurate stream
    caps[6] = 0x29;                                                             // lock, eject, tray loader
    // The speed, volume and buffer fields are big-endian 16-bit pairs.
    caps[8] = 0x04, caps[9] = 0x4E;    // 1378 kB/s maximum read (8x)
    caps[10] = 0x01, caps[11] = 0x00;  // volume levels
    caps[12] = 0x04, caps[13] = 0x00;  // 1024 kB buffer
    caps[14] = 0x04, caps[15] = 0x4E;  // current read speed
    if (cdr) {
        caps[18] = 0x02, caps[19] = 0xC2;  // 706 kB/s maximum write (4x)
        caps[20] = 0x02, caps[21] = 0xC2;
    }
    // An empty mask makes every byte fixed, so MODE SELECT can only send this page back unchanged.
    AddModePage(caps, {});
    if (cdr) {
        // Write parameters: Track-At-Once, Mode 1 data track, by default.
        std::vector<std::uint8_t> page(52, 0);
        page[0] = 0x05;
        page[2] = 0x01;  // write type TAO
        page[3] = 0x04;  // track mode 4 (data, uninterrupted)
        page[4] = 0x08;  // data block type Mode 1
        page[8] = 0x00;  // session format CD-DA/CD-ROM
        page[15] = 150;  // audio pause length
        // Every byte past the header may be changed by MODE SELECT; AddModePage zeroes the mask
        // over code and length.
        std::vector<std::uint8_t> changeable(52, 0xFF);
        AddModePage(page, changeable);
    }
}

VirtualResult VirtualDrive::Good(std::uint32_t transferred) {
    VirtualResult r;
    r.status = kGood;
    r.transferred = transferred;
    return r;
}

// Builds fixed-format sense; an additional length of 10 makes the data 18 bytes, and the key keeps
// only its low four bits.
VirtualResult VirtualDrive::Check(SenseTriple sense) {
    VirtualResult r;
    r.status = kCheckCondition;
    r.sense[0] = 0x70;  // current error, fixed format
    r.sense[2] = sense.key & 0x0F;
    r.sense[7] = 10;  // additional sense length
    r.sense[12] = sense.asc;
    r.sense[13] = sense.ascq;
    return r;
}

VirtualResult VirtualDrive::Reply(const VirtualCommand& c, const std::vector<std::uint8_t>& bytes,
                                  std::uint32_t allocation) {
    // Copies the smallest of the reply size, the CDB's allocation length and the caller's buffer
    // (zero when there is none). A 36-byte INQUIRY with allocation 96 copies 36; with allocation 5
    // it copies 5.
    const std::size_t n = std::min<std::size_t>({bytes.size(), allocation, c.data != nullptr ? c.length : 0u});
    if (n > 0) std::memcpy(c.data, bytes.data(), n);
    return Good(static_cast<std::uint32_t>(n));
}

std::optional<VirtualResult> VirtualDrive::MatchFault(const VirtualCommand& c, CancelToken& cancel,
                                                      std::chrono::milliseconds answer_bound,
                                                      std::vector<std::uint8_t>& altered) {
    std::optional<FaultRule> hit;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    {
        // Rules are checked in the order they were added, and the first one that fires wins. Its
        // counters change under the lock, so concurrent commands count each match exactly once.
        std::lock_guard lock(state_mutex_);
        range = CommandRange(c);
        for (auto& f : faults_) {
            if (f.rule.opcode != -1 && f.rule.opcode != c.Op()) continue;
            if (f.rule.corrupt) {
                // Corruption applies only to write commands with outgoing data whose signed range
                // covers the rule's LBA.
                if (!c.data_out || !IsWrite(c.Op()) || !range || !CoversLba(*range, *f.rule.lba)) continue;
            } else if (f.rule.lba) {
                if (!range) continue;
                const std::uint64_t start = range->first;
                const std::uint64_t end = start + range->second;
                // Other LBA rules compare the range as unsigned numbers.
                if (*f.rule.lba < start || *f.rule.lba >= end) continue;
            }
            ++f.calls;
            // calls counts each matching command, including those after= lets pass. With after=2
            // times=1, the third match fires and every later one passes because fired has reached
            // times.
            if (f.calls <= f.rule.after_calls) continue;
            if (f.rule.times >= 0 && f.fired >= f.rule.times) continue;
            ++f.fired;
            hit = f.rule;
            break;
        }
    }
    if (!hit) return std::nullopt;
    if (hit->corrupt) {
        // The byte in the middle of the sector: inside the user data of every block layout
        // (cooked, raw, raw with subchannel), so that readers see it.
        const std::uint32_t sector_bytes = c.length / range->second;
        const auto index = static_cast<std::uint32_t>(static_cast<std::int64_t>(*hit->lba) -
                                                      static_cast<std::int32_t>(range->first));
        const std::size_t at = std::size_t{index} * sector_bytes + sector_bytes / 2;
        if (c.data == nullptr || sector_bytes == 0 || at >= c.length) return std::nullopt;
        // Changes a copy, so the caller's buffer stays as it was; the nullopt return lets the
        // command run on the altered bytes.
        altered.assign(c.data, c.data + c.length);
        altered[at] ^= 0xFF;
        return std::nullopt;
    }
    if (hit->hold) {
        VirtualResult r;
        switch (hit->hold->Hold(cancel, answer_bound)) {
            // A released request goes on to dispatch; the other two outcomes return a result with
            // only kind set.
            case CancelToken::WaitEnd::kReleased: return std::nullopt;  // runs as usual
            case CancelToken::WaitEnd::kCancelled: r.kind = VirtualResult::Kind::kCancelled; break;
            case CancelToken::WaitEnd::kBound: r.kind = VirtualResult::Kind::kTimedOut; break;
        }
        return r;
    }
    if (hit->no_answer) {
        VirtualResult r;
        // Keeps the request until it is cancelled or the bound passes, like a device that never
        // answers.
        r.kind = cancel.WaitCancelled(answer_bound) ? VirtualResult::Kind::kCancelled : VirtualResult::Kind::kTimedOut;
        return r;
    }
    return Check(hit->sense);
}

VirtualResult VirtualDrive::Execute(const VirtualCommand& command, CancelToken& cancel,
                                    std::chrono::milliseconds answer_bound) {
    // A missing CDB is refused before any fault rule counts it.
    if (command.cdb_length == 0 || command.cdb == nullptr) return Check(kSenseInvalidOpcode);
    std::vector<std::uint8_t> altered;
    if (auto fault = MatchFault(command, cancel, answer_bound, altered)) {
        // Only a sense fault is left for REQUEST SENSE; hold and no-answer outcomes have no status
        // to report and leave the pending sense alone.
        if (fault->status == kCheckCondition) {
            std::lock_guard lock(state_mutex_);
            pending_sense_ = SenseTriple{fault->sense[2], fault->sense[12], fault->sense[13]};
        }
        return *fault;
    }
    if (altered.empty()) return Dispatch(command);
    // The copy points at altered, which lives until Dispatch returns.
    VirtualCommand changed = command;
    changed.data = altered.data();
    return Dispatch(changed);
}

// Finds the handler for the opcode. An unknown opcode gets invalid-opcode sense, and a handler
// that needs a medium gets a not-ready answer when none is present; the result then decides the
// pending sense.
VirtualResult VirtualDrive::Dispatch(const VirtualCommand& command) {
    const auto it = handlers_.find(command.Op());
    VirtualResult result;
    if (it == handlers_.end()) {
        result = Check(kSenseInvalidOpcode);
    } else if (it->second.needs_medium && !MediumPresent()) {
        bool tray_open;
        {
            std::lock_guard lock(state_mutex_);
            tray_open = tray_open_;
        }
        // Tells an open tray apart from an empty closed drive. The tray is read under a second
        // lock, after MediumPresent released its own.
        result = Check(tray_open ? kSenseTrayOpen : kSenseNoMedium);
    } else {
        result = it->second.handler(command);
    }
    // Every command but REQUEST SENSE replaces the pending sense: a check condition sets it and
    // success clears it. REQUEST SENSE reads and clears the sense itself.
    if (command.Op() != 0x03) {
        std::lock_guard lock(state_mutex_);
        if (result.status == kCheckCondition) {
            pending_sense_ = SenseTriple{result.sense[2], result.sense[12], result.sense[13]};
        } else {
            pending_sense_.reset();
        }
    }
    return result;
}

void VirtualDrive::AddFault(const FaultRule& rule) {
    std::lock_guard lock(state_mutex_);
    // A new rule starts with both counters at zero and is checked after all earlier rules.
    faults_.push_back(ActiveFault{rule, 0, 0});
}

void VirtualDrive::ClearFaults() {
    std::lock_guard lock(state_mutex_);
    faults_.clear();
}

void VirtualDrive::SetDiscPath(std::filesystem::path path) {
    std::lock_guard lock(state_mutex_);
    disc_path_ = std::move(path);
}

std::filesystem::path VirtualDrive::DiscPath() const {
    std::lock_guard lock(state_mutex_);
    return disc_path_;
}

void VirtualDrive::SetDiscSource(DiscSource source) {
    std::lock_guard lock(state_mutex_);
    disc_source_ = std::move(source);
}

std::optional<std::filesystem::path> VirtualDrive::NewlyConfiguredDisc() {
    std::lock_guard lock(state_mutex_);
    if (!disc_source_) return std::nullopt;
    // The source is called with the drive's state lock held. A new path becomes the disc path and
    // clears any recorded disc problem; the caller gets the path too.
    auto disc = disc_source_();
    if (disc) {
        disc_path_ = *disc;
        disc_problem_.clear();
    }
    return disc;
}

void VirtualDrive::SetDiscProblem(std::string problem) {
    std::lock_guard lock(state_mutex_);
    disc_problem_ = std::move(problem);
}

std::string VirtualDrive::DiscProblem() const {
    std::lock_guard lock(state_mutex_);
    return disc_problem_;
}

void VirtualDrive::InsertMedium(std::shared_ptr<VirtualMedium> medium) {
    std::lock_guard lock(state_mutex_);
    medium_ = std::move(medium);
    // Inserting a medium also closes the tray.
    tray_open_ = false;
}

void VirtualDrive::RemoveMedium() {
    std::lock_guard lock(state_mutex_);
    // Leaves the tray's state as it is.
    medium_.reset();
}

bool VirtualDrive::MediumPresent() const {
    std::lock_guard lock(state_mutex_);
    // A medium behind an open tray counts as absent; it stays loaded and comes back when the tray
    // closes.
    return medium_ != nullptr && !tray_open_;
}

std::shared_ptr<VirtualMedium> VirtualDrive::Medium() const {
    std::lock_guard lock(state_mutex_);
    return tray_open_ ? nullptr : medium_;
}

std::uint32_t VirtualDrive::BlockLength() const {
    std::lock_guard lock(state_mutex_);
    return block_length_;
}

// The commands --------------------------------------------------------------------

VirtualResult VirtualDrive::Inquiry(const VirtualCommand& c) {
    // With the EVPD bit or a page code set, the command is refused, as no vital product data pages
    // are answered.
    if ((c.Byte(1) & 0x01) != 0 || c.Byte(2) != 0) return Check(kSenseInvalidFieldInCdb);
    const std::uint32_t allocation = (static_cast<std::uint32_t>(c.Byte(3)) << 8) | c.Byte(4);
    return Reply(c, profile_.InquiryBytes(), allocation);
}

VirtualResult VirtualDrive::TestUnitReady(const VirtualCommand&) { return Good(); }

VirtualResult VirtualDrive::RequestSense(const VirtualCommand& c) {
    // Takes the pending sense and clears it, so a second REQUEST SENSE reports no sense.
    std::optional<SenseTriple> sense;
    {
        std::lock_guard lock(state_mutex_);
        sense = pending_sense_;
        pending_sense_.reset();
    }
    std::vector<std::uint8_t> bytes(18, 0);
    bytes[0] = 0x70;
    bytes[7] = 10;
    // With nothing pending the reply stays at key 0 with ASC and ASCQ zero.
    if (sense) {
        bytes[2] = sense->key;
        bytes[12] = sense->asc;
        bytes[13] = sense->ascq;
    }
    return Reply(c, bytes, c.Byte(4));
}

VirtualResult VirtualDrive::ModeSense(const VirtualCommand& c, bool ten) {
    // Page control 1 selects the changeable masks, 2 the defaults, and 0 or 3 the current values.
    const int page_control = c.Byte(2) >> 6;
    const std::uint8_t code = c.Byte(2) & 0x3F;
    // Only the 6-byte form returns a block descriptor, and only when the DBD bit (byte 1, bit 3)
    // is clear.
    const bool block_descriptor = !ten && (c.Byte(1) & 0x08) == 0;
    std::vector<std::uint8_t> pages;
    {
        std::lock_guard lock(state_mutex_);
        auto append = [&](const ModePage& p) {
            const auto& bytes = page_control == 1 ? p.changeable : page_control == 2 ? p.defaults : p.current;
            pages.insert(pages.end(), bytes.begin(), bytes.end());
            if (page_control == 1 && bytes.size() >= 2) {
                // A mask has zeros in its code and length bytes, so those two bytes are taken from
                // the current page.
                pages[pages.size() - bytes.size()] = p.current[0];
                pages[pages.size() - bytes.size() + 1] = p.current[1];
            }
        };
        if (code == 0x3F) {
            for (const auto& [_, p] : mode_pages_) append(p);
        } else {
            const auto it = mode_pages_.find(code);
            if (it == mode_pages_.end()) return Check(kSenseInvalidFieldInCdb);
            append(it->second);
        }
    }
    std::vector<std::uint8_t> reply;
    const std::uint32_t block_length = BlockLength();
    std::uint8_t density;
    std::uint32_t blocks = 0;
    {
        std::lock_guard lock(state_mutex_);
        density = density_;
        // The descriptor's block count is a 24-bit field, so larger media are capped at 0xFFFFFF;
        // an empty drive or open tray reports 0.
        if (medium_ && !tray_open_) blocks = std::min<std::uint32_t>(medium_->BlockCount(), 0xFFFFFF);
    }
    if (ten) {
        reply.assign(8, 0);  // no block descriptor
        reply.insert(reply.end(), pages.begin(), pages.end());
        // The mode data length leaves out its own two bytes.
        const std::size_t length = reply.size() - 2;
        platform::StoreBE16(reply.data(), static_cast<std::uint16_t>(length));
        const std::uint32_t allocation = (static_cast<std::uint32_t>(c.Byte(7)) << 8) | c.Byte(8);
        return Reply(c, reply, allocation);
    }
    reply.assign(4, 0);
    if (block_descriptor) {
        reply[3] = 8;
        std::uint8_t descriptor[8] = {density};
        platform::StoreBE24(descriptor + 1, blocks);
        platform::StoreBE24(descriptor + 5, block_length);
        reply.insert(reply.end(), descriptor, descriptor + 8);
    }
    reply.insert(reply.end(), pages.begin(), pages.end());
    // The one-byte length leaves out itself: a descriptor plus the 22-byte capabilities page gives
    // 4 + 8 + 22 = 34 bytes and a length of 33, capped at 255.
    reply[0] = static_cast<std::uint8_t>(std::min<std::size_t>(reply.size() - 1, 0xFF));
    return Reply(c, reply, c.Byte(4));
}

VirtualResult VirtualDrive::ModeSelect(const VirtualCommand& c, bool ten) {
    const std::uint32_t length = ten ? ((static_cast<std::uint32_t>(c.Byte(7)) << 8) | c.Byte(8)) : c.Byte(4);
    // A zero-length parameter list succeeds and changes nothing.
    if (length == 0) return Good();
    if (!c.data_out || c.data == nullptr || c.length < length) return Check(kSenseParameterListLength);
    const std::uint8_t* list = c.data;
    const std::size_t header = ten ? 8 : 4;
    if (length < header) return Check(kSenseParameterListLength);
    const std::size_t descriptor_length = ten ? platform::LoadBE16(list + 6) : list[3];
    // A block descriptor must be absent or exactly one 8-byte descriptor.
    if (descriptor_length != 0 && descriptor_length != 8) return Check(kSenseInvalidFieldInParameters);
    if (header + descriptor_length > length) return Check(kSenseParameterListLength);
    std::optional<std::uint32_t> new_block_length;
    std::uint8_t new_density = 0;
    if (descriptor_length == 8) {
        const std::uint8_t* d = list + header;
        new_density = d[0];
        const std::uint32_t bl = platform::LoadBE24(d + 5);
        const auto& kSizes = cdformat::kBlockSizesByCode;
        // Only block lengths in the format's table are taken; any other value leaves the settings
        // as they were.
        if (std::find(std::begin(kSizes), std::end(kSizes), bl) == std::end(kSizes))
            return Check(kSenseInvalidFieldInParameters);
        new_block_length = bl;
    }
    // Check every page before changing any.
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> updates;
    std::size_t offset = header + descriptor_length;
    {
        std::lock_guard lock(state_mutex_);
        while (offset < length) {
            if (offset + 2 > length) return Check(kSenseParameterListLength);
            const std::uint8_t code = list[offset] & 0x3F;
            const std::size_t page_length = static_cast<std::size_t>(list[offset + 1]) + 2;
            if (offset + page_length > length) return Check(kSenseParameterListLength);
            const auto it = mode_pages_.find(code);
            // A page must be one the drive has, and at its exact size.
            if (it == mode_pages_.end() || it->second.current.size() != page_length)
                return Check(kSenseInvalidFieldInParameters);
            std::vector<std::uint8_t> page(list + offset, list + offset + page_length);
            const auto& mask = it->second.changeable;
            const auto& current = it->second.current;
            for (std::size_t i = 2; i < page_length; ++i) {
                // Bits outside the changeable mask must equal the current value. The write
                // parameters page may change freely, while the capabilities page must be sent back
                // unchanged.
                if (((page[i] ^ current[i]) & ~mask[i]) != 0) return Check(kSenseInvalidFieldInParameters);
            }
            // The stored code byte is kept, so bits sent above the page code are not saved.
            page[0] = current[0];
            updates.emplace_back(code, std::move(page));
            offset += page_length;
        }
        // Changes are made only after every page has passed, so a failing list leaves all pages,
        // the block length and the density as they were.
        for (auto& [code, page] : updates) mode_pages_[code].current = std::move(page);
        if (new_block_length) {
            block_length_ = *new_block_length;
            density_ = new_density;
        }
    }
    return Good(length);
}

VirtualResult VirtualDrive::StartStopUnit(const VirtualCommand& c) {
    // With LoEj set, Start 0 opens the tray and Start 1 closes it; without LoEj the command
    // changes nothing.
    const bool load_eject = (c.Byte(4) & 0x02) != 0;
    const bool start = (c.Byte(4) & 0x01) != 0;
    if (load_eject) {
        std::lock_guard lock(state_mutex_);
        tray_open_ = !start;
    }
    return Good();
}

VirtualResult VirtualDrive::ReadCapacity(const VirtualCommand& c) {
    const auto medium = Medium();
    // Checked again here because the tray can open between Dispatch's medium check and this read.
    if (!medium) return Check(kSenseNoMedium);
    const std::uint32_t count = medium->BlockCount();
    // Reports the last LBA, not the count: 1000 blocks give 999, and an empty medium gives 0. The
    // block length is the one last set by MODE SELECT.
    const std::uint32_t last = count == 0 ? 0 : count - 1;
    const std::uint32_t bl = BlockLength();
    std::vector<std::uint8_t> reply(8);
    platform::StoreBE32(reply.data(), last);
    platform::StoreBE32(reply.data() + 4, bl);
    return Reply(c, reply, 8);
}

}  // namespace vantrel::emu
