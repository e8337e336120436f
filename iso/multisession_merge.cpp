// Merging imported trees into the volume tree, one hierarchy at a time.
#include "iso/multisession_merge.h"

#include <algorithm>
#include <string>
#include <vector>

#include "iso/joliet.h"

namespace vantrel::iso {

namespace {

// A folder of one hierarchy only is never laid out in the other.
constexpr uint8_t kNotInThisTree = 3;

std::string PrimaryKey(const CVolumeNode& n) {
    std::string key = n.isoName ? *n.isoName : n.longName;
    // Primary names match regardless of ASCII letter case, so "readme.txt" and "README.TXT" clash;
    // Joliet keys below compare exactly.
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

std::u16string JolietKey(const CVolumeNode& n) { return n.jolietName ? *n.jolietName : Widen(n.longName); }

bool SameName(const CVolumeNode& a, const CVolumeNode& b, int t) {
    return t == kPrimary ? PrimaryKey(a) == PrimaryKey(b) : JolietKey(a) == JolietKey(b);
}

void MarkOneTree(CVolumeNode& node, int t) {
    if (!node.IsFolder()) return;
    // Before merging, every folder reached through this hierarchy's children is marked as absent
    // from the other hierarchy; files are left unmarked.
    node.dirState[1 - t] = kNotInThisTree;
    for (CVolumeNode* child : node.children[t]) MarkOneTree(*child, t);
}

struct Merger {
    CVolumeTree& tree;
    uint8_t mode;
    int t;

    void Append(CVolumeNode& folder, CVolumeNode& entry) {
        // Only the link of hierarchy `t` changes; the node stays owned by the imported trees.
        entry.parent[t] = &folder;
        folder.children[t].push_back(&entry);
    }
    void Remove(CVolumeNode& folder, CVolumeNode& entry) { std::erase(folder.children[t], &entry); }

    void Merge(CVolumeNode& into, CVolumeNode& from) {
        for (CVolumeNode* imported : std::vector<CVolumeNode*>(from.children[t])) {
            CVolumeNode* found = nullptr;
            // Only the first child of `into` with the same key is compared; further matches are
            // not looked at.
            for (CVolumeNode* c : into.children[t])
                if (SameName(*c, *imported, t)) {
                    found = c;
                    break;
                }
            if (found == nullptr) {
                Append(into, *imported);
                continue;
            }
            const bool importedFolder = imported->IsFolder();
            // Two folders of one name merge their contents recursively, and the layout's folder
            // node is kept whatever the mode.
            if (importedFolder && found->IsFolder()) {
                Merge(*found, *imported);
            } else if (mode == 2 && !importedFolder) {
                Remove(into, *found);
                Append(into, *imported);
            } else if (mode == 2 && importedFolder) {
                // The disc's folder wins over the layout's file of its name.
                Remove(into, *found);
                // The new folder starts empty, so merging into it appends every child of the
                // disc's folder; the Joliet name is copied only while merging the Joliet tree.
                CVolumeNode& folder = tree.NewNode(NodeType::kMergeFolder);
                folder.longName = imported->longName;
                folder.isoName = imported->isoName;
                if (t == kJoliet) folder.jolietName = imported->jolietName;
                folder.recorded = imported->recorded;
                folder.attributes = imported->attributes;
                folder.dirState[1 - t] = kNotInThisTree;
                Append(into, folder);
                Merge(folder, *imported);
            }
            // Otherwise the layout's entry stays and the disc's is not listed.
        }
    }
};

}  // namespace

void MergeImportedTrees(CVolumeTree& tree, CImportedTrees& imported, uint8_t mode, bool joliet) {
    // The primary tree is merged only when it was read, and the Joliet tree only when the volume
    // has one and the disc supplied its root; only the children of the imported roots are
    // attached, never the roots themselves.
    if (imported.primaryRead) {
        MarkOneTree(imported.tree->Root(), kPrimary);
        Merger{tree, mode, kPrimary}.Merge(tree.Root(), imported.tree->Root());
    }
    if (joliet && imported.jolietRoot != nullptr) {
        MarkOneTree(*imported.jolietRoot, kJoliet);
        Merger{tree, mode, kJoliet}.Merge(tree.Root(), *imported.jolietRoot);
    }
}

}  // namespace vantrel::iso
