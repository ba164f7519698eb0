/*
 * Checks the embedded asset table against the page's build output on disk: the table lists exactly
 * those files, each path loads to the same bytes and content type, and near-miss spellings of a
 * path are absent. It also scans every HTML, CSS and script entry for the addresses it names,
 * resolves them the way a browser would, and requires each to be in the table. The last tests feed
 * unpack Brotli data made here, once with the right unpacked size and once with wrong sizes or
 * damaged data. The helpers share no state; each test reads the static table on its own.
 */
#include "velantrix_tavori_lib/assets.hpp"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace assets = velantrix_tavori_lib::assets;
namespace fs = std::filesystem;
using tavori_core::Bytes;

namespace {

// The page's build output that the table was generated from: path -> bytes.
std::map<std::string, Bytes> dist_files() {
    std::map<std::string, Bytes> files;
    // The build folder comes from the TAVORI_PAGE_DIST macro, so the test reads whatever build it
    // was compiled against.
    const fs::path root = TAVORI_PAGE_DIST;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        // Keys take the table's form, "/" plus the path relative to the root with forward slashes
        // ("dist/assets/a.js" becomes "/assets/a.js"), and std::map keeps them sorted, which the
        // first test relies on.
        files["/" + e.path().lexically_relative(root).generic_string()] =
            Bytes(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

std::string text_of(std::string_view path) {
    const auto asset = assets::load(path);
    // A missing asset counts as a failure but yields an empty string, so the scan of the other
    // entries goes on.
    EXPECT_TRUE(asset.has_value()) << path;
    return asset ? std::string(tavori_core::text::as_chars(asset->bytes)) : std::string();
}

// The quoted or parenthesised values that follow each `marker` in `text`.
std::vector<std::string> values_after(const std::string& text, std::string_view marker) {
    std::vector<std::string> out;
    // Each search restarts one past the last match, so every occurrence of the marker is visited.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        auto start = at + marker.size();
        while (start < text.size() && text[start] == ' ') ++start;
        if (start >= text.size()) break;
        const char open = text[start];
        const bool quoted = open == '"' || open == '\'' || open == '`';
        // A quoted value ends at the same quote; an unquoted one ends at ')' or whitespace, so
        // "url(a.png)" yields "a.png".
        const auto end = quoted ? text.find(open, start + 1) : text.find_first_of(") \t\n", start);
        // An unterminated value ends the scan of this text.
        if (end == std::string::npos) break;
        // For `href="/a.css"` the quote sits at start and the closing quote at start + 7, so the
        // opening quote is dropped and six characters are kept: "/a.css".
        out.push_back(text.substr(quoted ? start + 1 : start, end - start - (quoted ? 1 : 0)));
    }
    return out;
}

// Quoted strings of a script that name a file of the page ("/x.svg", "./y.html"). Each
// quote that opens a local path is read on its own, so that quotes inside other
// strings (prose, markup) cannot shift the pairing.
std::vector<std::string> script_addresses(const std::string& script) {
    static const std::vector<std::string> kExtensions = {".html", ".css",   ".js",  ".svg",
                                                         ".png",  ".woff2", ".json"};
    std::vector<std::string> out;
    // Every quote character opens a candidate that pairs with the next quote of the same kind.
    for (auto at = script.find_first_of("\"'`"); at != std::string::npos;
         at = script.find_first_of("\"'`", at + 1)) {
        const auto end = script.find(script[at], at + 1);
        // An unpaired quote is passed over.
        if (end == std::string::npos) continue;
        const auto s = script.substr(at + 1, end - at - 1);
        const bool local = s.starts_with("/") || s.starts_with("./") || s.starts_with("../");
        const bool file = std::ranges::any_of(
            kExtensions, [&](const std::string& ext) { return s.ends_with(ext); });
        // Strings with whitespace, template syntax or other quotes are not addresses, so a
        // template such as "/x/${name}.js" is left out.
        if (local && file && s.find_first_of(" \t\n${}\"'`") == std::string::npos)
            out.push_back(s);
    }
    return out;
}

bool is_external(std::string_view ref) {
    const auto colon = ref.find(':');
    const auto slash = ref.find('/');
    return ref.empty() || ref.starts_with('#') || ref.starts_with("//") ||
           (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash));
}

// The table path a reference names, read against the folder of `base` ("/a/b.css" -> "/a/").
std::string resolve(std::string_view base, std::string ref) {
    // Query and fragment are not part of a table path.
    ref = ref.substr(0, ref.find_first_of("?#"));
    const std::string joined =
        ref.starts_with('/') ? ref : std::string(base.substr(0, base.rfind('/') + 1)) + ref;
    std::vector<std::string> segments;
    // Starting at 1 skips the leading slash, and `<=` lets the last segment after the final slash
    // be read.
    for (std::size_t start = 1; start <= joined.size();) {
        auto end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const auto seg = joined.substr(start, end - start);
        // ".." above the root is dropped, so "/../x" gives "/x". For base "/manual/a.html" and ref
        // "../img/x.svg?v=1" the joined "/manual/../img/x.svg" becomes "/img/x.svg".
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        start = end + 1;
    }
    std::string path;
    for (const auto& seg : segments) path += "/" + seg;
    // Nothing left, as for "/./", means the root.
    return path.empty() ? "/" : path;
}

// The media type without its parameters ("text/html; charset=utf-8" -> "text/html").
std::string_view media_type(std::string_view type) {
    return type.substr(0, type.find(';'));
}

// Keeps the naming entry beside the resolved path, so a failure tells which file named the missing
// one.
struct Reference {
    std::string from;
    std::string path;
};

// Every address that the page's documents, stylesheets and scripts name. Addresses in a
// script serve the document, so they are read against the page's root, but for module
// imports, which are read against the script.
std::vector<Reference> page_references() {
    std::vector<Reference> refs;
    // External references are dropped before resolving.
    const auto add = [&](const std::string& from, std::string_view base, const std::string& ref) {
        if (!is_external(ref)) refs.push_back({from, resolve(base, ref)});
    };
    for (const auto& entry : assets::table()) {
        const std::string from(entry.path);
        // Parameters are stripped so "text/html; charset=utf-8" compares as "text/html".
        const auto type = media_type(assets::content_type(from));
        const auto text = text_of(from);
        if (type == "text/html") {
            for (const auto* marker : {"src=", "href=", "url("})
                for (const auto& ref : values_after(text, marker)) add(from, from, ref);
        } else if (type == "text/css") {
            for (const auto* marker : {"url(", "@import "})
                for (const auto& ref : values_after(text, marker)) add(from, from, ref);
        } else if (type == "text/javascript") {
            for (const auto& ref : script_addresses(text))
                add(from, ref.ends_with(".js") ? from : "/", ref);
        }
    }
    return refs;
}

Bytes brotli(std::string_view text) {
    // The buffer is sized for the worst case; size goes in as its capacity and comes back as the
    // bytes written, which resize then keeps.
    Bytes out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          out.data());
    out.resize(size);
    return out;
}

}  // namespace

TEST(Assets, TableHoldsExactlyTheFilesOfThePageBuild) {
    const auto files = dist_files();
    ASSERT_FALSE(files.empty());
    std::vector<std::string> table_paths;
    for (const auto& e : assets::table()) table_paths.emplace_back(e.path);
    std::vector<std::string> file_paths;
    for (const auto& [path, bytes] : files) file_paths.push_back(path);
    // Both lists must be sorted the same way: the map's key order against the table's order.
    EXPECT_EQ(table_paths, file_paths);  // both sorted by path, no path twice
}

TEST(Assets, EachPathYieldsExactlyItsFileBytes) {
    for (const auto& [path, bytes] : dist_files()) {
        const auto entry = assets::find(path);
        ASSERT_TRUE(entry.has_value()) << path;
        // The recorded unpacked size must match the file as well as the loaded bytes.
        EXPECT_EQ(entry->unpacked_size, bytes.size()) << path;
        const auto asset = assets::load(path);
        ASSERT_TRUE(asset.has_value()) << path;
        EXPECT_TRUE(asset->bytes == bytes) << path;
        EXPECT_EQ(asset->content_type, assets::content_type(path)) << path;
    }
}

TEST(Assets, UnknownPathsAreAbsent) {
    // Lookup is exact: no query stripping, case folding, trailing or doubled slash, or missing
    // leading slash is accepted.
    for (const auto* path : {"/missing.html", "", "/", "index.html", "/index.html?x=1",
                             "/INDEX.HTML", "/index.htm", "/index.html/", "//index.html"}) {
        EXPECT_FALSE(assets::find(path).has_value()) << path;
        EXPECT_FALSE(assets::load(path).has_value()) << path;
    }
}

TEST(Assets, ContentTypeByExtension) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-a1.js", "text/javascript; charset=utf-8"},
        {"/assets/index-a1.css", "text/css; charset=utf-8"},
        {"/favicon.svg", "image/svg+xml"},
        {"/assets/inter-latin-wght-normal-a1.woff2", "font/woff2"},
        {"/icons/32x32.png", "image/png"},
        {"/data/zones.json", "application/json"},
        {"/MANUAL/USER.HTML", "text/html; charset=utf-8"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/LICENSE", "application/octet-stream"},
        {"/assets.d/readme", "application/octet-stream"},
        {"/.js", "text/javascript; charset=utf-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(assets::content_type(c.path), c.type) << c.path;
}

TEST(Assets, EveryFileOfThePageHasAKnownContentType) {
    for (const auto& e : assets::table())
        EXPECT_NE(assets::content_type(e.path), "application/octet-stream") << e.path;
}

TEST(Assets, EveryAddressThePageNamesResolves) {
    const auto refs = page_references();
    std::set<std::string> named;
    for (const auto& ref : refs) {
        named.insert(ref.path);
        EXPECT_TRUE(assets::find(ref.path).has_value()) << ref.from << " names " << ref.path;
    }
    // What the page shell must name; the list grows with the page.
    for (const auto* path : {"/favicon.svg"})
        EXPECT_TRUE(named.contains(path)) << path << " is not named by the page";
    EXPECT_TRUE(std::ranges::any_of(named, [](const std::string& p) {
        return p.starts_with("/assets/") && p.ends_with(".js");
    })) << "no script named";
    EXPECT_TRUE(std::ranges::any_of(named, [](const std::string& p) {
        return p.starts_with("/assets/") && p.ends_with(".css");
    })) << "no stylesheet named";
}

// The documents the information panels show in frames, and what they link to.
constexpr const char* kFramedDocuments[] = {
    "/history.html",
    "/manual/manual.css",
    "/manual/user_manual_en.html",
    "/manual/user_manual_de.html",
    "/manual/user_manual_es.html",
    "/manual/user_manual_fr.html",
    "/manual/user_manual_it.html",
    "/manual/user_manual_nl.html",
    "/manual/user_manual_pt.html",
};

TEST(Assets, FramedDocumentsAreServedAsUtf8Text) {
    for (const auto* path : kFramedDocuments) {
        SCOPED_TRACE(path);
        const auto asset = assets::load(path);
        ASSERT_TRUE(asset.has_value());
        EXPECT_TRUE(asset->content_type.starts_with("text/"));
        EXPECT_TRUE(asset->content_type.ends_with("; charset=utf-8"));
    }
}

TEST(Assets, ThePageNamesItsFramedDocumentsAndTheMakersLogo) {
    std::set<std::string> named;
    for (const auto& ref : page_references()) named.insert(ref.path);
    for (const auto* path : kFramedDocuments) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(named.contains(path));
    }
    EXPECT_TRUE(named.contains("/tessaloran.svg"));
}

TEST(Assets, UnpackGivesTheStoredBytes) {
    // The empty text checks that an empty stream unpacks to no bytes.
    for (const std::string text : {"<p>hello</p>", ""}) {
        const auto stored = brotli(text);
        const auto bytes = assets::unpack({"/page.html", stored, text.size()});
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        EXPECT_EQ(tavori_core::text::as_chars(*bytes), text);
    }
}

TEST(Assets, UnpackRefusesStoredDataThatDoesNotMatchItsSize) {
    const auto stored = brotli("<p>hello</p>");
    const std::span<const std::uint8_t> truncated(stored.data(), stored.size() / 2);
    // "<p>hello</p>" is 12 bytes, so sizes 11 and 13 sit one either side, while the half-length
    // and empty streams keep the right size but cannot unpack; every case must give the same error
    // text.
    const assets::Entry broken[] = {
        {"/short.html", stored, 11},
        {"/long.html", stored, 13},
        {"/truncated.html", truncated, 12},
        {"/none.html", {}, 12},
    };
    for (const auto& entry : broken) {
        const auto bytes = assets::unpack(entry);
        ASSERT_FALSE(bytes.has_value()) << entry.path;
        EXPECT_EQ(bytes.error(), fmt::format("asset {}: stored data does not unpack", entry.path));
    }
}
