// Ownership and copying of the volume tree.
#include "iso/volume_node.h"

#include <unordered_map>

namespace vantrel::iso {

CVolumeTree::CVolumeTree() {
    root_ = &NewNode(NodeType::kVirtualFolder);
    root_->attributes = attr::kCreatedFolder;
}

CVolumeNode& CVolumeTree::NewNode(NodeType type) {
    nodes_.push_back(std::make_unique<CVolumeNode>());
    nodes_.back()->type = type;
    return *nodes_.back();
}

CVolumeNode& CVolumeTree::AddChild(CVolumeNode& parent, NodeType type, std::string longName) {
    CVolumeNode& node = NewNode(type);
    node.longName = std::move(longName);
    for (int t = 0; t < 2; ++t) {
        node.parent[t] = &parent;
        parent.children[t].push_back(&node);
    }
    return node;
}

std::unique_ptr<CVolumeTree> CVolumeTree::Clone() const {
    auto copy = std::make_unique<CVolumeTree>();
    copy->nodes_.clear();
    std::unordered_map<const CVolumeNode*, CVolumeNode*> map;
    map.reserve(nodes_.size() + 1);
    map[nullptr] = nullptr;
    for (const auto& node : nodes_) {
        copy->nodes_.push_back(std::make_unique<CVolumeNode>(*node));
        map[node.get()] = copy->nodes_.back().get();
    }
    for (auto& node : copy->nodes_) {
        for (int t = 0; t < 2; ++t) {
            node->parent[t] = map[node->parent[t]];
            for (auto*& child : node->children[t]) child = map[child];
        }
        node->formerParent = map[node->formerParent];
        node->relocated = map[node->relocated];
    }
    copy->root_ = map[root_];
    return copy;
}

}  // namespace vantrel::iso
