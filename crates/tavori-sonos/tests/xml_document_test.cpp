/*
 * Exercises Document::parse and the Element views it hands out. The tests check that names drop
 * any namespace prefix, that attributes without a prefix resolve by name, and that text joins only
 * an element's own character data. They also cover the source byte offsets of each element,
 * document order from elements(), refused inputs, the element budget, moves, storage reuse and
 * parsing on short-lived threads. Each test parses a literal and reads the result through root(),
 * child(), attribute(), text() and elements().
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "tavori_sonos/xml/document.hpp"

namespace tavori_sonos::xml {
namespace {

// Copies each direct child's local name into a std::string, in child order, so the vector can be
// compared with a literal list.
std::vector<std::string> child_names(const Element& element) {
    std::vector<std::string> names;
    for (const Element c : element.children()) names.emplace_back(c.name());
    return names;
}

// Slices the parsed text by the element's byte offsets: the end offset is exclusive because end
// minus begin is the length. `text` must be the same string that was parsed, since the offsets
// index into it.
std::string_view source_of(const Element& element, std::string_view text) {
    return text.substr(element.source_begin(), element.source_end() - element.source_begin());
}

// Prefixes s:, u: and x: and the default namespace are all dropped, so two children in different
// namespaces both report "Plain" and cannot be told apart by name.
TEST(Document, NamesElementsByLocalNameUnderAnyPrefix) {
    const auto doc = Document::parse(
        "<s:Envelope xmlns:s='urn:s' xmlns='urn:default'>"
        "<s:Body><u:Answer xmlns:u='urn:u'/><Plain/><x:Plain xmlns:x='urn:x'/></s:Body>"
        "</s:Envelope>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->root().name(), "Envelope");
    const auto body = doc->root().child("Body");
    ASSERT_TRUE(body);
    EXPECT_EQ(child_names(*body), (std::vector<std::string>{"Answer", "Plain", "Plain"}));
}

// Unprefixed lookup skips p:id, so asking for "id" gives nothing, and the entity reference in the
// attribute value is resolved.
TEST(Document, KeepsAttributesWithoutPrefixByName) {
    const auto doc = Document::parse(
        "<res xmlns:p='urn:p' duration='0:03:25' p:id='prefixed' protocolInfo=\"a&amp;b\"/>");
    ASSERT_TRUE(doc);
    const Element res = doc->root();
    EXPECT_EQ(res.attribute("duration"), "0:03:25");
    EXPECT_EQ(res.attribute("protocolInfo"), "a&b");
    EXPECT_EQ(res.attribute("id"), std::nullopt);  // only a prefixed one exists
    EXPECT_EQ(res.attribute("missing"), std::nullopt);
}

struct TextCase {
    std::string xml;
    std::string expected;
};

// In the first case "x" and "z" are the root's own character data while "y" belongs to b, giving
// "xz". Whitespace is kept as written, CDATA content is kept raw, and CRLF becomes LF.
TEST(Document, TextIsTheDirectCharacterDataWithReferencesResolved) {
    const TextCase cases[] = {
        {"<a>x<b>y</b>z</a>", "xz"},
        {"<a><b>only child text</b></a>", ""},
        {"<a>1 &lt; 2 &amp; &#xE9;&#233; &quot;q&quot; &apos;s&apos;</a>",
         "1 < 2 & \xC3\xA9\xC3\xA9 \"q\" 's'"},
        {"<a>before<![CDATA[<raw & kept>]]>after</a>", "before<raw & kept>after"},
        {"<a>  padded\n  </a>", "  padded\n  "},
        {"<a>line\r\nend</a>", "line\nend"},  // XML line-end normalisation
        {"<a/>", ""},
    };
    for (const auto& c : cases) {
        const auto doc = Document::parse(c.xml);
        ASSERT_TRUE(doc) << c.xml;
        EXPECT_EQ(doc->root().text(), c.expected) << c.xml;
    }
}

// The offsets cover raw source bytes. Entity references stay unresolved, the span of root starts
// at "<root>" rather than at the XML declaration, and the closing tag keeps its trailing spaces.
TEST(Document, RemembersEachElementsExactSourceBytes) {
    const std::string xml =
        "<?xml version='1.0'?>\n<root>\n"
        "  <item id=\"1\" >t&amp;t &#233;<dc:x xmlns:dc='urn:dc'>y</dc:x></item  >\n"
        "  <item id='2'/>\n"
        "  <caf\xC3\xA9>\xC3\xA9</caf\xC3\xA9>\n"
        "</root>";
    const auto doc = Document::parse(xml);
    ASSERT_TRUE(doc);
    std::vector<std::string_view> sources;
    for (const Element e : doc->elements()) sources.push_back(source_of(e, xml));
    // The five elements, in pre-order: root, item, dc:x, the second item and the multi-byte-named
    // element.
    ASSERT_EQ(sources.size(), 5u);
    EXPECT_EQ(sources[0], xml.substr(xml.find("<root>")));
    EXPECT_EQ(sources[1],
              "<item id=\"1\" >t&amp;t &#233;<dc:x xmlns:dc='urn:dc'>y</dc:x></item  >");
    EXPECT_EQ(sources[2], "<dc:x xmlns:dc='urn:dc'>y</dc:x>");
    EXPECT_EQ(sources[3], "<item id='2'/>");
    EXPECT_EQ(sources[4], "<caf\xC3\xA9>\xC3\xA9</caf\xC3\xA9>");
}

TEST(Document, ListsElementsInDocumentOrder) {
    const auto doc = Document::parse("<a><b><c/></b><d/></a>");
    ASSERT_TRUE(doc);
    std::string order;
    for (const Element e : doc->elements()) order += e.name();
    EXPECT_EQ(order, "abcd");
}

// Each input must fail to parse. Any DOCTYPE is refused whatever it holds, so declared entities
// are never expanded, and bytes that are not UTF-8 are refused as well.
TEST(Document, RefusesWhatIsNotPlainWellFormedXml) {
    const std::string refused[] = {
        "",
        "not xml at all",
        "<a><b></a>",
        "<a></a><b></b>",       // two roots
        "<a><p:b/></a>",        // unbound prefix
        "<a>&undeclared;</a>",  // no entity exists without a DTD
        "<!DOCTYPE a><a/>",     // any document type declaration
        "<!DOCTYPE a SYSTEM 'http://127.0.0.1/x.dtd'><a/>",
        "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>"
        "<!ENTITY lol2 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
        "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>]>"
        "<lolz>&lol3;</lolz>",
        "<a>\xFF</a>",                   // not UTF-8
        "<res x-rincon-stream>y</res>",  // attribute without value
    };
    for (const auto& xml : refused) EXPECT_FALSE(Document::parse(xml)) << xml;
}

// The declared encoding is ignored and the bytes are read as UTF-8 unchanged.
TEST(Document, ReadsUtf8WhateverTheDeclarationSays) {
    const auto doc = Document::parse("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA9</a>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->root().text(), "\xC3\xA9");
}

// The root is depth 1, so kDepth - 1 child() steps reach the innermost element that holds "deep".
TEST(Document, DeepNestingNeedsNoRecursion) {
    constexpr int kDepth = static_cast<int>(kMaxElements);  // as deep as a document may be
    std::string xml;
    for (int i = 0; i < kDepth; ++i) xml += "<e>";
    xml += "deep";
    for (int i = 0; i < kDepth; ++i) xml += "</e>";
    const auto doc = Document::parse(xml);
    ASSERT_TRUE(doc);
    Element e = doc->root();
    for (int i = 1; i < kDepth; ++i) e = *e.child("e");
    EXPECT_EQ(e.text(), "deep");
}

// document_of(n) gives the root plus n - 1 empty <a/> children, so exactly n elements. Exactly
// kMaxElements parses, and one more is refused.
TEST(Document, HoldsAtMostTheElementBudget) {
    const auto document_of = [](std::size_t elements) {
        std::string xml = "<r>";
        for (std::size_t i = 1; i < elements; ++i) xml += "<a/>";
        return xml + "</r>";
    };
    const auto full = Document::parse(document_of(kMaxElements));
    ASSERT_TRUE(full);
    std::size_t count = 0;
    for (const Element element : full->elements()) count += element.name().empty() ? 0 : 1;
    EXPECT_EQ(count, kMaxElements);
    EXPECT_FALSE(Document::parse(document_of(kMaxElements + 1)));
}

// b is taken before the move and still reads its text afterwards, so an Element does not depend on
// the Document object's address.
TEST(Document, ElementsStayValidWhenTheDocumentMoves) {
    auto doc = Document::parse("<a><b>x</b></a>");
    ASSERT_TRUE(doc);
    const Element b = *doc->root().child("b");
    const Document moved = std::move(*doc);
    EXPECT_EQ(b.text(), "x");
    EXPECT_EQ(moved.root().name(), "a");
}

// big is parsed and destroyed inside the braces. kept must then see only its own single element,
// with no name, text or attribute x left over from big.
TEST(Document, StorageReusedFromAnEarlierDocumentStartsEmpty) {
    { const auto big = Document::parse("<a x='1'><b>text</b><c><d/></c></a>"); }
    const auto kept = Document::parse("<k>kept</k>");  // takes the spare storage
    const auto fresh = Document::parse("<f y='2'/>");  // none left: new storage
    ASSERT_TRUE(kept && fresh);
    std::string names;
    for (const Element e : kept->elements()) names += e.name();
    for (const Element e : fresh->elements()) names += e.name();
    EXPECT_EQ(names, "kf");
    EXPECT_EQ(kept->root().text(), "kept");
    EXPECT_EQ(kept->root().attribute("x"), std::nullopt);
    EXPECT_EQ(fresh->root().attribute("y"), "2");
}

// The join orders the lambda's write to `text` before the read that follows it.
TEST(Document, ParsesOnThreadsThatEnd) {
    // Each thread's spare storage is freed at its exit (the sanitizer build
    // reports it otherwise).
    std::string text;
    std::thread([&] {
        const auto doc = Document::parse("<a>on a thread</a>");
        if (doc) text = doc->root().text();
    }).join();
    EXPECT_EQ(text, "on a thread");
}

}  // namespace
}  // namespace tavori_sonos::xml
