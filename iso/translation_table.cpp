// Translation tables: placing them in the primary tree and writing their lines.
#include "iso/translation_table.h"

#include <algorithm>

namespace vantrel::iso {

namespace {

// An empty name in the options falls back to "TRANS.TBL". The fallback is a function-local static,
// so the returned reference stays valid after the call.
const std::string& TableName(const CTranslationTableOptions& o) {
    static const std::string kStandard = "TRANS.TBL";
    return o.name.empty() ? kStandard : o.name;
}

// Width that each line's type letter and short name are padded to before the long name starts: 17
// characters at name level 0, otherwise 36.
size_t NameColumn(const CTranslationTableOptions& o) { return o.isoNameLevel != 0 ? 36 : 17; }

// Uses the ISO 9660 name when one has been assigned, otherwise the source name.
std::string PrimaryNameOf(const CVolumeNode& n) { return n.isoName ? *n.isoName : n.longName; }

// The name the table gives as the long one: as a Rock Ridge reader would see it.
const std::string& LongNameOf(const CVolumeNode& n, const CTranslationTableOptions& o) {
    // The order of precedence is an explicit Rock Ridge name first. Next comes the source name,
    // when the options take Rock Ridge names from long names or no ISO name exists. The ISO name
    // is used only in the remaining case.
    if (n.rockRidgeName) return *n.rockRidgeName;
    if (o.rockRidgeNamesFromLong || !n.isoName) return n.longName;
    return *n.isoName;
}

// Case folding covers ASCII a–z only; every other byte, including UTF-8 sequences, must match
// exactly. Strings of different lengths never match.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
               return up(x) == up(y);
           });
}

// An entry counts as the table's namesake when either its primary name or its source name matches,
// ignoring case.
bool NamedLikeTheTable(const CVolumeNode& n, const std::string& table) {
    return SameNameIgnoringCase(PrimaryNameOf(n), table) || SameNameIgnoringCase(n.longName, table);
}

// Removes every occurrence of the node and keeps the other entries in order.
void Unlink(std::vector<CVolumeNode*>& list, const CVolumeNode* node) {
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
}

// Handles one folder, then recurses. A subfolder named like the table suppresses this folder's
// table. Files with that name are taken out of both the primary and Joliet child lists, so the
// table replaces them.
void MakeTableIn(CVolumeTree& tree, CVolumeNode& folder, const CTranslationTableOptions& o) {
    const std::string& name = TableName(o);
    bool suppressed = false;
    // Iterates over a copy of the list because Unlink erases from the real list during the loop.
    for (CVolumeNode* child : std::vector<CVolumeNode*>(folder.children[kPrimary])) {
        if (!NamedLikeTheTable(*child, name)) continue;
        if (child->IsFolder()) {
            suppressed = true;
        } else {
            Unlink(folder.children[kPrimary], child);
            Unlink(folder.children[kJoliet], child);
        }
    }
    // The subfolders as they are now; the table added below is a file.
    const std::vector<CVolumeNode*> entries = folder.children[kPrimary];
    if (!suppressed) {
        uint64_t size = 0;
        // Planned size: one line per entry of column width plus long name plus newline. For
        // example, at level 1 a long name "readme.txt" adds 36 + 10 + 1 = 47 bytes. Short names
        // longer than the column are not counted here; TranslationTableBytes cuts the text to this
        // size.
        for (const CVolumeNode* entry : entries) size += NameColumn(o) + LongNameOf(*entry, o).size() + 1;
        CVolumeNode& table = tree.NewNode(NodeType::kTranslationTable);
        table.longName = name;
        table.isoName = name;
        // Clamped so a very large folder cannot wrap the 32-bit size field.
        table.size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
        // Takes the folder's mode without execute bits. For a builder-made folder, 0x555 becomes
        // 0x111 (read for owner, group and others).
        table.attributes = folder.attributes & ~(attr::kOwnerExec | attr::kGroupExec | attr::kOtherExec);
        table.created = table.recorded = table.accessed = table.written = o.date;
        table.uid = folder.uid;
        table.gid = folder.gid;
        table.links = 1;
        // Only the primary parent and list are set, so the table never appears in the Joliet tree.
        table.parent[kPrimary] = &folder;
        folder.children[kPrimary].push_back(&table);
    }
    // Recurses only into the snapshot's folders. This includes a folder that suppressed this
    // table, which still gets its own table inside it.
    for (CVolumeNode* child : entries)
        if (child->IsFolder()) MakeTableIn(tree, *child, o);
}

}  // namespace

// Starts at the root and reaches every folder below it through MakeTableIn.
void MakeTranslationTables(CVolumeTree& tree, const CTranslationTableOptions& options) {
    MakeTableIn(tree, tree.Root(), options);
}

// Lists the folder's primary children at the time of the call, not when the size was planned. The
// table's own entry and relocation folders are skipped. Placeholders are listed as "D" with no
// ";1"; other files get ";1". Output stops once the text reaches the planned size, and the resize
// either truncates or zero-pads. A table with no primary parent yields only zeros.
std::vector<uint8_t> TranslationTableBytes(const CVolumeNode& table, const CTranslationTableOptions& o) {
    std::string text;
    if (const CVolumeNode* folder = table.parent[kPrimary]) {
        for (const CVolumeNode* entry : folder->children[kPrimary]) {
            if (entry == &table || entry->type == NodeType::kRelocationFolder) continue;
            std::string line = entry->IsFolder() || entry->type == NodeType::kPlaceholder ? "D " : "F ";
            line += PrimaryNameOf(*entry);
            if (entry->IsFile() && entry->type != NodeType::kPlaceholder) line += ";1";
            if (line.size() < NameColumn(o)) line.resize(NameColumn(o), ' ');
            line += LongNameOf(*entry, o);
            line += '\n';
            text += line;
            if (text.size() >= table.size) break;
        }
    }
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(table.size, 0);
    return bytes;
}

}  // namespace vantrel::iso
