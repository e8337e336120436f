// Track types 0-16: the names the system shows and logs, sector sizes, data forms and
// the groups (raw, XA, subcode) the writers and readers test.
#pragma once

#include <string_view>

namespace vantrel::drives {

inline constexpr int kTrackTypeCount = 17;

namespace track_type {
inline constexpr int kAudio = 0;
inline constexpr int kMode1 = 1;
inline constexpr int kMode1Raw = 2;
inline constexpr int kMode2 = 3;
inline constexpr int kMode2Raw = 4;
inline constexpr int kXaForm1 = 5;
inline constexpr int kXaForm2 = 6;
inline constexpr int kXaMix = 7;
inline constexpr int kXaRaw = 8;
inline constexpr int kAudioPq = 9;
inline constexpr int kAudioPw = 10;
inline constexpr int kMode1RawPq = 11;
inline constexpr int kMode1RawPw = 12;
inline constexpr int kMode2RawPq = 13;
inline constexpr int kMode2RawPw = 14;
inline constexpr int kXaRawPq = 15;
inline constexpr int kXaRawPw = 16;
}  // namespace track_type

// The name of a type; empty for any other code.
std::string_view TrackTypeName(int type);
// Bytes per sector: 2352 for 0, 2, 4, 8; 2048 for 1 and 5; 2336 for 3; 2324 for 6;
// 2332 for 7; 0 for the subcode types and unknown codes.
int TrackTypeSectorSize(int type);
// Data form class: 0 audio, 1 for types 1 and 2, 2 for every other type.
int TrackTypeDataForm(int type);
bool IsRawTrackType(int type);
bool IsXaTrackType(int type);
bool HasPqSubcode(int type);
bool HasPwSubcode(int type);

}  // namespace vantrel::drives
