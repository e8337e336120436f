// Fuzz target: COptionRecord::Load over arbitrary bytes must fail cleanly or give a record whose
// serialized form reads back and serializes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame/archive.h"
#include "frame/cdr_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel::engine;
    CArchiveReader in(std::span<const uint8_t>(data, size));
    COptionRecord record;
    if (!record.Load(in)) return 0;
    CArchiveWriter first;
    record.Serialize(first);
    CArchiveReader again(first.Bytes());
    COptionRecord second;
    if (!second.Load(again)) std::abort();
    CArchiveWriter second_bytes;
    second.Serialize(second_bytes);
    if (second_bytes.Bytes() != first.Bytes()) std::abort();
    return 0;
}
