// Cue list helpers: the catalogue number and ISRC texts in their fixed-width forms, checked so
// that a value from a project or image file can never overflow its field.
#include "drives/writers/cue_list.h"

#include <algorithm>

namespace vantrel::drives {

namespace {

void PutDigits(char* out, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool CatalogueDigits(std::int32_t low, std::int32_t high, std::array<char, 13>& out) {
    if (low < 0 || low > 999'999'999 || high < 0 || high > 9'999) return false;
    PutDigits(out.data(), high, 4);
    PutDigits(out.data() + 4, low, 9);
    return true;
}

bool IsrcCharacters(std::string_view country_owner, std::int32_t serial, std::array<char, 12>& out) {
    if (country_owner.size() != 5 || serial < 0 || serial > 9'999'999) return false;
    for (std::size_t i = 0; i < 5; ++i) {
        const char c = country_owner[i];
        if (!(IsCapital(c) || (i >= 2 && IsDigit(c)))) return false;
    }
    std::copy(country_owner.begin(), country_owner.end(), out.begin());
    PutDigits(out.data() + 5, serial, 7);
    return true;
}

bool IsrcCharacters(const CCueRecord& record, std::array<char, 12>& out) {
    return IsrcCharacters(record.isrc_country_owner, record.isrc_serial, out);
}

int CountTracks(const CueList& cues) {
    return static_cast<int>(
        std::count_if(cues.begin(), cues.end(), [](const CCueRecord& r) { return r.kind == CCueRecord::kTrackStart; }));
}

}  // namespace vantrel::drives
