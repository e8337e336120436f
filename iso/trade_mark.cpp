// The trade-mark descriptor of the application use area.
#include "iso/trade_mark.h"

#include "platform/byte_order.h"

namespace vantrel::iso {

void PutTradeMarkDescriptor(uint8_t* a, uint32_t fileBytes, uint32_t fileLba) {
    // A 2048-byte file gets a 9-byte head, followed by its size and LBA big-endian at bytes 9 and
    // 13.
    if (fileBytes == 2048) {
        const uint8_t head[9] = {0x00, 'F', 'S', 0x00, 0x00, 'T', 'M', 0x00, 0x14};
        for (int i = 0; i < 9; ++i) a[i] = head[i];
        platform::StoreBE32(a + 9, fileBytes);
        platform::StoreBE32(a + 13, fileLba);
        return;
    }
    const uint8_t head[5] = {0x00, 'T', 'M', 0x00, 0x14};
    for (int i = 0; i < 5; ++i) a[i] = head[i];
    platform::StoreBE32(a + 5, fileBytes);
    // Otherwise a 5-byte head is written, then the size at byte 5 and the LBA four times at bytes
    // 9 to 24.
    for (int i = 0; i < 4; ++i) platform::StoreBE32(a + 9 + 4 * i, fileLba);
}

}  // namespace vantrel::iso
