// Registration of the reader families with the drive-class factory. A static library drops
// object files nothing refers to, so the program calls this once (it is idempotent) before
// opening units instead of relying on static initialisers.
#pragma once

namespace vantrel::drives {

void RegisterReaderFamilies();

}  // namespace vantrel::drives
