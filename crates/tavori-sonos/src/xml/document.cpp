#include "tavori_sonos/xml/document.hpp"

#include <expat.h>

#include <algorithm>
#include <cstring>

namespace tavori_sonos::xml {
namespace {

using detail::npos;

// Between namespace URI and local name in expat's names; 0xFF never occurs in
// UTF-8, so no URI can contain it.
constexpr char kSeparator = '\xFF';

// expat takes lengths as int: longer documents go in pieces.
constexpr std::size_t kMaxPiece = 1u << 30;

std::string_view local_name(const XML_Char* expanded) {
    const char* separator = std::strrchr(expanded, kSeparator);
    return separator ? separator + 1 : expanded;
}

// Builds the tree from expat's events. Every handler stops the parser instead of
// letting an exception (only bad_alloc can arise) unwind through expat; expat may
// still report an event or two after a stop, and those are ignored.
class Builder {
  public:
    explicit Builder(XML_Parser parser) : parser_(parser) {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Builder::on_start, &Builder::on_end);
        XML_SetCharacterDataHandler(parser, &Builder::on_text);
        XML_SetStartDoctypeDeclHandler(parser, &Builder::on_doctype);
    }

    detail::TreePtr take() { return std::move(tree_); }
    bool over_budget() const { return over_budget_; }

  private:
    static void on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<Builder*>(self)->guarded([&](Builder& b) { b.start(name, attributes); });
    }
    static void on_end(void* self, const XML_Char*) {
        static_cast<Builder*>(self)->guarded([](Builder& b) { b.end(); });
    }
    static void on_text(void* self, const XML_Char* text, int length) {
        static_cast<Builder*>(self)->guarded([&](Builder& b) { b.text(text, length); });
    }
    // A document type declaration could declare entities; such documents are refused.
    static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<Builder*>(self)->stop();
    }

    void stop() {
        stopped_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    template <class F>
    void guarded(F&& handle) noexcept {
        if (stopped_) return;
        try {
            handle(*this);
        } catch (...) {
            stop();
        }
    }

    detail::Span store(std::string_view s) {
        detail::Span span{tree_->pool.size(), s.size()};
        tree_->pool.append(s);
        return span;
    }

    std::size_t event_offset() const {
        return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
    }
    std::size_t event_length() const {
        return static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
    }

    void start(const XML_Char* name, const XML_Char** attributes) {
        auto& nodes = tree_->nodes;
        const std::size_t index = nodes.size();
        if (index == kMaxElements) {
            over_budget_ = true;
            stop();
            return;
        }
        detail::Node node;
        node.name = store(local_name(name));
        node.source_begin = event_offset();
        // The whole tag for now; an empty-element tag is its own end.
        node.source_end = node.source_begin + event_length();
        node.attributes_begin = tree_->attributes.size();
        for (const XML_Char** a = attributes; *a; a += 2) {
            const auto attr_name = store(a[0]);
            tree_->attributes.push_back({attr_name, store(a[1])});
        }
        node.attributes_end = tree_->attributes.size();
        nodes.push_back(node);
        if (!open_.empty()) {
            auto& parent = open_.back();
            if (parent.last_child == npos) {
                nodes[parent.node].first_child = index;
            } else {
                nodes[parent.last_child].next_sibling = index;
            }
            parent.last_child = index;
        }
        open_.push_back({index});
    }

    void end() {
        auto& node = tree_->nodes[open_.back().node];
        // expat reports no bytes for the end of an empty-element tag.
        if (const std::size_t length = event_length(); length > 0) {
            node.source_end = event_offset() + length;
        }
        open_.pop_back();
    }

    void text(const XML_Char* text, int length) {
        if (open_.empty() || length <= 0) return;
        auto& open = open_.back();
        auto& segments = tree_->segments;
        const std::string_view piece(text, static_cast<std::size_t>(length));
        // expat splits one run of text at references and line ends; pieces that
        // follow each other in the pool extend the same segment.
        if (open.last_text != npos) {
            auto& last = segments[open.last_text].text;
            if (last.offset + last.size == tree_->pool.size()) {
                tree_->pool.append(piece);
                last.size += piece.size();
                return;
            }
        }
        const std::size_t index = segments.size();
        segments.push_back({store(piece), npos});
        if (open.last_text == npos) {
            tree_->nodes[open.node].text = index;
        } else {
            segments[open.last_text].next = index;
        }
        open.last_text = index;
    }

    // An element whose end tag has not come yet, with where its next child and
    // next text segment are linked in.
    struct Open {
        std::size_t node;
        std::size_t last_child = npos;
        std::size_t last_text = npos;
    };

    XML_Parser parser_;
    bool stopped_ = false;
    bool over_budget_ = false;
    detail::TreePtr tree_ = detail::new_tree();
    std::vector<Open> open_;
};

bool feed(XML_Parser parser, std::string_view xml) {
    do {
        const std::size_t size = std::min(xml.size(), kMaxPiece);
        const bool last = size == xml.size();
        if (XML_Parse(parser, xml.data(), static_cast<int>(size), last) != XML_STATUS_OK) {
            return false;
        }
        xml.remove_prefix(size);
    } while (!xml.empty());
    return true;
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::optional<Document> Document::parse(std::string_view xml) {
    // UTF-8 whatever the document declares: our texts are UTF-8, and the byte
    // ranges must index the text we were given.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS("UTF-8", kSeparator));
    if (!parser) return std::nullopt;
    Builder builder(parser.get());
    if (!feed(parser.get(), xml) || builder.over_budget()) return std::nullopt;
    auto tree = builder.take();
    if (tree->nodes.empty()) return std::nullopt;
    return Document(std::move(tree));
}

std::optional<std::string_view> Element::attribute(std::string_view name) const {
    const auto& n = node();
    for (std::size_t i = n.attributes_begin; i < n.attributes_end; ++i) {
        const auto& a = tree_->attributes[i];
        if (tree_->view(a.name) == name) return tree_->view(a.value);
    }
    return std::nullopt;
}

std::string Element::text() const {
    std::size_t segment = node().text;
    if (segment == detail::npos) return {};
    const auto& segments = tree_->segments;
    if (segments[segment].next == detail::npos) {
        return std::string(tree_->view(segments[segment].text));
    }
    std::string out;
    for (; segment != detail::npos; segment = segments[segment].next) {
        out += tree_->view(segments[segment].text);
    }
    return out;
}

std::optional<Element> Element::child(std::string_view name) const {
    for (const Element c : children()) {
        if (c.name() == name) return c;
    }
    return std::nullopt;
}

}  // namespace tavori_sonos::xml
