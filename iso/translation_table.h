// Translation tables: one text file per folder of the primary tree listing, for every entry,
// its short ISO 9660 name and its long name, for readers that see neither Joliet nor Rock
// Ridge names. A table is a builder-made file node (type -6) that lives only in the primary
// tree; its size is fixed when it is made and its text is produced when its data come up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iso/volume_node.h"

namespace vantrel::iso {

struct CTranslationTableOptions {
    std::string name = "TRANS.TBL";  // an empty name stands for "TRANS.TBL"
    int isoNameLevel = 1;            // 0: a name column of 17 characters, else 36
    bool rockRidgeNamesFromLong = true;
    CDateStamp date;  // the tables' dates: the volume's creation
};

// Puts a table into the root and every folder below it (a folder already holding a folder of
// the table's name gets none; a file of that name leaves the folder for the table).
void MakeTranslationTables(CVolumeTree& tree, const CTranslationTableOptions& options);

// The bytes of `table` (its planned size): one line per entry of its folder as the folder is
// now, cut at the planned size or padded with zeros to it.
std::vector<uint8_t> TranslationTableBytes(const CVolumeNode& table, const CTranslationTableOptions& options);

}  // namespace vantrel::iso
