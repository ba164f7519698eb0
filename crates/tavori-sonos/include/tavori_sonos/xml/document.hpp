#pragma once
// A parsed XML document: expat in namespace mode under a small tree of our own.
// Elements are known by their local name (whatever prefix they carry), keep their
// attributes and their direct text (character data and CDATA, references
// resolved), and remember the exact byte range of their source. A document type
// declaration is refused, so no entity can be declared and nothing expands.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavori_sonos::xml {

namespace detail {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

}  // namespace detail

// The most elements one document may hold; a document with more fails to parse as
// malformed input does. The largest real answers hold far fewer (a 1,000-item Browse
// page about 10,000, a household's zone-group state a few hundred), while a tree
// costs many times its text: without a bound one hostile answer of up to the HTTP
// body cap could exhaust memory.
inline constexpr std::size_t kMaxElements = 100'000;

namespace detail {

// A piece of the tree's text pool.
struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
};

struct Node {
    Span name;  // local name
    std::size_t attributes_begin = 0;
    std::size_t attributes_end = 0;
    std::size_t first_child = npos;
    std::size_t next_sibling = npos;
    std::size_t text = npos;       // the first of the node's text segments
    std::size_t source_begin = 0;  // byte range of the element in the source
    std::size_t source_end = 0;
};

struct Attribute {
    Span name;  // as expat gives it: the local name, after the namespace URI and
                // a 0xFF byte when the attribute carries a prefix
    Span value;
};

// One run of an element's direct text; runs are split by child elements.
struct TextSegment {
    Span text;
    std::size_t next = npos;
};

// Nodes in document order (start tags), so the root is node 0 and a linear walk
// visits every element in document order.
struct Tree {
    std::string pool;
    std::vector<Node> nodes;
    std::vector<Attribute> attributes;
    std::vector<TextSegment> segments;

    std::string_view view(Span s) const { return {pool.data() + s.offset, s.size}; }
};

// Gives a tree's storage back for the next document parsed on the same thread.
struct TreeRecycler {
    void operator()(Tree* tree) const noexcept;
};
using TreePtr = std::unique_ptr<Tree, TreeRecycler>;

// An empty tree, on this thread's spare storage when there is one.
TreePtr new_tree();

}  // namespace detail

template <bool Siblings>
class ElementRange;

// A handle to one element; valid while its Document lives.
class Element {
  public:
    // The local name, without any namespace prefix.
    std::string_view name() const { return tree_->view(node().name); }

    // The value of the attribute with this name and no namespace prefix.
    std::optional<std::string_view> attribute(std::string_view name) const;

    // The element's direct text children concatenated in document order; text
    // inside child elements is not included and nothing is trimmed.
    std::string text() const;

    // The first direct child element with this local name.
    std::optional<Element> child(std::string_view name) const;

    // The direct child elements, in document order.
    ElementRange<true> children() const;

    // The element's source, start tag to end tag: bytes [source_begin, source_end).
    std::size_t source_begin() const { return node().source_begin; }
    std::size_t source_end() const { return node().source_end; }

  private:
    friend class Document;
    template <bool>
    friend class ElementRange;

    Element(const detail::Tree* tree, std::size_t index) : tree_(tree), index_(index) {}
    const detail::Node& node() const { return tree_->nodes[index_]; }

    const detail::Tree* tree_;
    std::size_t index_;
};

// Elements from `first` up to `last`, stepping to the next sibling or, over a
// whole document, to the next element in document order.
template <bool Siblings>
class ElementRange {
  public:
    class iterator {
      public:
        Element operator*() const { return Element(tree_, index_); }
        iterator& operator++() {
            index_ = Siblings ? tree_->nodes[index_].next_sibling : index_ + 1;
            return *this;
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

      private:
        friend class ElementRange;
        iterator(const detail::Tree* tree, std::size_t index) : tree_(tree), index_(index) {}
        const detail::Tree* tree_;
        std::size_t index_;
    };

    iterator begin() const { return {tree_, first_}; }
    iterator end() const { return {tree_, last_}; }

  private:
    friend class Element;
    friend class Document;
    ElementRange(const detail::Tree* tree, std::size_t first, std::size_t last)
        : tree_(tree), first_(first), last_(last) {}
    const detail::Tree* tree_;
    std::size_t first_;
    std::size_t last_;
};

inline ElementRange<true> Element::children() const {
    return {tree_, node().first_child, detail::npos};
}

class Document {
  public:
    // Parses well-formed XML 1.0 (UTF-8) with namespaces. Nothing when the text is
    // malformed, uses an unbound prefix or holds a document type declaration.
    static std::optional<Document> parse(std::string_view xml);

    Element root() const { return Element(tree_.get(), 0); }
    // Every element in document order, the root first.
    ElementRange<false> elements() const { return {tree_.get(), 0, tree_->nodes.size()}; }

  private:
    explicit Document(detail::TreePtr tree) : tree_(std::move(tree)) {}
    // On the heap, so that moving the document leaves its elements valid.
    detail::TreePtr tree_;
};

}  // namespace tavori_sonos::xml
