// The merge of a disc's imported trees into the new session's volume tree: entries of the disc
// that the layout does not hold are listed again (pointing at their old extents), and on a
// name clash the session importing mode decides: 1, the layout's entry wins; 2, the disc's.
#pragma once

#include <cstdint>

#include "iso/volume_node.h"
#include "iso/volume_reader.h"

namespace vantrel::iso {

// Merges the primary tree, then (when `joliet`) the Joliet tree of `imported` into `tree`.
// Imported nodes stay owned by `imported`, which must outlive the build of `tree`.
void MergeImportedTrees(CVolumeTree& tree, CImportedTrees& imported, uint8_t mode, bool joliet);

}  // namespace vantrel::iso
