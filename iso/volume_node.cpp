// Ownership and copying of the volume tree.
#include "iso/volume_node.h"

#include <unordered_map>

namespace vantrel::iso {

// The root is the first node created and the only node linked from the start. It is a virtual
// folder with mode r-xr-xr-x.
CVolumeTree::CVolumeTree() {
    root_ = &NewNode(NodeType::kVirtualFolder);
    root_->attributes = attr::kCreatedFolder;
}

// A deque's emplace_back never moves existing elements, so the raw parent and child pointers held
// by nodes stay valid as the tree grows.
CVolumeNode& CVolumeTree::NewNode(NodeType type) {
    CVolumeNode& node = nodes_.emplace_back();
    node.type = type;
    return node;
}

CVolumeNode& CVolumeTree::AddChild(CVolumeNode& parent, NodeType type, std::string longName) {
    CVolumeNode& node = NewNode(type);
    node.longName = std::move(longName);
    // Links the node as a child of the same parent in both the primary and Joliet trees.
    for (int t = 0; t < 2; ++t) {
        node.parent[t] = &parent;
        parent.children[t].push_back(&node);
    }
    return node;
}

// Copies every node, then maps each old node address to the node at the same index in the copy.
// Mapping nullptr to nullptr keeps unset parent, formerParent and relocated fields null. The root
// made by the copy's constructor is replaced by the assigned nodes.
std::unique_ptr<CVolumeTree> CVolumeTree::Clone() const {
    auto copy = std::make_unique<CVolumeTree>();
    copy->nodes_ = nodes_;
    std::unordered_map<const CVolumeNode*, CVolumeNode*> map;
    map.reserve(nodes_.size() + 1);
    map[nullptr] = nullptr;
    for (size_t i = 0; i < nodes_.size(); ++i) map[&nodes_[i]] = &copy->nodes_[i];
    for (CVolumeNode& node : copy->nodes_) {
        for (int t = 0; t < 2; ++t) {
            node.parent[t] = map[node.parent[t]];
            for (auto*& child : node.children[t]) child = map[child];
        }
        node.formerParent = map[node.formerParent];
        node.relocated = map[node.relocated];
    }
    copy->root_ = map[root_];
    return copy;
}

}  // namespace vantrel::iso
