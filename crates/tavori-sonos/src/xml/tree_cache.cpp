// Each thread keeps the storage of its last parsed tree for the next one. A tree
// is larger than its document and grows by doubling; built afresh
// each time, its memory goes back to the system between documents and comes
// back as new pages to be faulted in, which made parsing a large Browse result
// several times slower than with reused storage.
#include <utility>

#include "tavori_sonos/xml/document.hpp"

namespace tavori_sonos::xml::detail {
namespace {

// Storage above this is freed rather than kept.
constexpr std::size_t kMaxSpareBytes = 8u << 20;

std::size_t capacity_bytes(const Tree& tree) {
    return tree.pool.capacity() + tree.nodes.capacity() * sizeof(Node) +
           tree.attributes.capacity() * sizeof(Attribute) +
           tree.segments.capacity() * sizeof(TextSegment);
}

struct Spare {
    Tree* tree = nullptr;
    ~Spare();
};

// Trivially destructible, so still readable while the thread's other
// thread-local objects are being destroyed at its exit.
thread_local bool spare_gone = false;
thread_local Spare spare;

Spare::~Spare() {
    delete tree;
    tree = nullptr;
    spare_gone = true;
}

}  // namespace

void TreeRecycler::operator()(Tree* tree) const noexcept {
    if (spare_gone || spare.tree != nullptr || capacity_bytes(*tree) > kMaxSpareBytes) {
        delete tree;
        return;
    }
    tree->pool.clear();
    tree->nodes.clear();
    tree->attributes.clear();
    tree->segments.clear();
    spare.tree = tree;
}

TreePtr new_tree() {
    if (!spare_gone && spare.tree != nullptr) {
        return TreePtr(std::exchange(spare.tree, nullptr));
    }
    return TreePtr(new Tree);
}

}  // namespace tavori_sonos::xml::detail
