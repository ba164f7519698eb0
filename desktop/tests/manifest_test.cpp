/*
 * Checks the app context built from the built-in manifest source, and the three validators behind
 * it: parse_semver, check_address and check_page_path. Each validator gets accepted and refused
 * inputs, and every refusal must match its exact message, for example "invalid version `text`:
 * reason". build() must add a prefix naming the spoiled field to these messages. The window icon
 * is compared pixel for pixel with the build's PNG, decoded through libpng's simplified API.
 */
#include "velantrix_tavori_lib/manifest.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "tavori_core/text.hpp"
#include "velantrix_tavori_lib/lib.hpp"

namespace manifest = velantrix_tavori_lib::manifest;
using ::testing::HasSubstr;

namespace {

// On a failed build this records a non-fatal failure with the error and returns a default
// AppContext. Each test's own expectations then still run and report, instead of dereferencing an
// empty result.
manifest::AppContext built() {
    auto context = velantrix_tavori_lib::build_app_context();
    EXPECT_TRUE(context.has_value()) << context.error();
    return context ? std::move(*context) : manifest::AppContext{};
}

// Decodes the PNG at path into 8-bit RGBA, four bytes per pixel. An unreadable or undecodable file
// gives an empty vector, which then fails the pixel comparison instead of crashing.
std::vector<png_byte> decode_rgba(const char* path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

}  // namespace

TEST(Manifest, PackageInformation) {
    const auto context = built();
    const auto& p = context.package;
    EXPECT_EQ(p.product_name, "Velantrix Tavori");
    EXPECT_EQ(p.package_name, "velantrix-tavori");
    EXPECT_EQ(p.authors, "Tessaloran");
    EXPECT_EQ(p.description,
              "Velantrix Tavori \u2014 control up to 99 Sonos zones from one desktop surface");
    // The size counts bytes, not characters: the text has 72 characters, and the em dash takes
    // three bytes in UTF-8, which makes 74.
    EXPECT_EQ(p.description.size(), 74u);
    EXPECT_TRUE(tavori_core::text::is_utf8(p.description));
    EXPECT_EQ(p.version.major, 35u);
    EXPECT_EQ(p.version.minor, 9u);
    EXPECT_EQ(p.version.patch, 24u);
    EXPECT_EQ(p.version.pre_release, "");
    EXPECT_EQ(p.version.build, "");
    EXPECT_EQ(context.identifier, "com.tessaloran.velantrix-tavori");
    // The development address must itself pass the address rules that build() applies.
    EXPECT_TRUE(manifest::check_address(context.dev_url).has_value());
}

// The package version 35.9.24 (above) is this release.
TEST(Manifest, UserVersionIsTheBuiltInReleaseText) {
    // Both values are compared to the same literal, so a new release needs both changed.
    EXPECT_EQ(built().version_text, "35.0924");
    EXPECT_EQ(velantrix_tavori_lib::kAppVersion, "35.0924");
}

TEST(Manifest, OneHiddenMainWindowThatCannotShrinkBelowItsFirstSize) {
    const auto context = built();
    ASSERT_EQ(context.windows.size(), 1u);
    const auto& w = context.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Tavori");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 800);
    EXPECT_EQ(w.min_width, 1280);
    EXPECT_EQ(w.min_height, 800);
    EXPECT_FALSE(w.visible);
    EXPECT_TRUE(w.resizable);
    EXPECT_TRUE(w.decorated);
    EXPECT_FALSE(w.fullscreen);
    EXPECT_FALSE(w.maximized);
    // The asset table is searched with a leading slash, so "index.html" is found as "/index.html".
    EXPECT_TRUE(velantrix_tavori_lib::assets::find("/" + w.page).has_value());
}

TEST(Manifest, WindowIconHoldsThePixelsOfTheBuildIcon) {
    const auto icon = built().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 × 32 pixels × 4 bytes of RGBA = 4096.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    const auto expected = decode_rgba(TAVORI_WINDOW_ICON_PNG);
    EXPECT_TRUE(std::ranges::equal(icon.rgba, expected));
}

TEST(Manifest, CarriesTheAssetTable) {
    const auto context = built();
    // Equal data pointers require the context to refer to the table's own storage, not a copy of
    // it.
    EXPECT_EQ(context.assets.data(), velantrix_tavori_lib::assets::table().data());
    EXPECT_EQ(context.assets.size(), velantrix_tavori_lib::assets::table().size());
}

TEST(SemVer, ReadsTheParts) {
    const auto v = manifest::parse_semver("1.22.333-rc.1-x+build.7");
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 22u);
    EXPECT_EQ(v->patch, 333u);
    EXPECT_EQ(v->pre_release, "rc.1-x");
    EXPECT_EQ(v->build, "build.7");
}

TEST(SemVer, AcceptsSemanticVersions) {
    // "18446744073709551615" is the largest 64-bit unsigned value, so each number may use the full
    // range. "1.0.0+001" shows that leading zeros are allowed in build metadata.
    for (const auto* text : {"35.9.24", "0.0.0", "1.0.0-alpha", "1.0.0-0.3.7", "1.0.0-x-y-z.--",
                             "1.0.0+001", "1.0.0-beta+exp.sha.5114f85", "18446744073709551615.0.0"})
        EXPECT_TRUE(manifest::parse_semver(text).has_value()) << text;
}

// "35.0924" fails because it is not MAJOR.MINOR.PATCH. "1.0.0-01" fails because a numeric
// pre-release part may not start with zero. One past the 64-bit maximum gives "number too large".
TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "expected MAJOR.MINOR.PATCH"},
        {"35.0924", "expected MAJOR.MINOR.PATCH"},
        {"35.9.24.1", "expected MAJOR.MINOR.PATCH"},
        {"v35.9.24", "expected MAJOR.MINOR.PATCH"},
        {"35.9.+24", "expected MAJOR.MINOR.PATCH"},
        {" 35.9.24", "expected MAJOR.MINOR.PATCH"},
        {"35.09.24", "leading zero in a number"},
        {"1.0.0-01", "leading zero in a number"},
        {"18446744073709551616.0.0", "number too large"},
        {"1.0.0-", "empty identifier"},
        {"1.0.0-a..b", "empty identifier"},
        {"1.0.0+", "empty identifier"},
        {"1.0.0-a_b", "invalid character"},
        {"1.0.0+b\xC3\xA9", "invalid character"},
    };
    for (const auto& c : cases) {
        const auto v = manifest::parse_semver(c.text);
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error(), fmt::format("invalid version `{}`: {}", c.text, c.reason));
    }
}

TEST(Address, AcceptsWellFormedAddresses) {
    for (const auto* address :
         {"http://localhost:5173", "http://localhost", "https://127.0.0.1:1/x",
          "http://[::1]:5173/", "tavori://localhost/index.html?x#y"})
        EXPECT_TRUE(manifest::check_address(address).has_value()) << address;
}

// A scheme must start with a letter, so "1http" counts as "no scheme". User info makes the host
// invalid, and a port must be plain digits below 65536, with no sign.
TEST(Address, RefusesMalformedAddresses) {
    const struct {
        const char* address;
        const char* reason;
    } cases[] = {
        {"", "no scheme"},
        {"localhost:5173", "no scheme"},
        {"://localhost", "no scheme"},
        {"1http://localhost", "no scheme"},
        {"http://", "empty host"},
        {"http://:5173", "empty host"},
        {"http://local_host", "invalid host"},
        {"http://user@localhost", "invalid host"},
        {"http://[::1", "invalid host"},
        {"http://localhost:", "invalid port"},
        {"http://localhost:65536", "invalid port"},
        {"http://localhost:+80", "invalid port"},
        {"http://local host", "invalid character"},
        {"http://localhost/\n", "invalid character"},
    };
    for (const auto& c : cases) {
        const auto ok = manifest::check_address(c.address);
        ASSERT_FALSE(ok.has_value()) << c.address;
        EXPECT_EQ(ok.error(), fmt::format("invalid address `{}`: {}", c.address, c.reason));
    }
}

// A leading slash is allowed. Empty paths, the root alone, dot or empty segments, queries,
// fragments, drive letters and full URLs are refused.
TEST(PagePath, AcceptsPathsInsideTheTableAndRefusesOthers) {
    for (const auto* path : {"index.html", "/index.html", "manual/user_manual_en.html"})
        EXPECT_TRUE(manifest::check_page_path(path).has_value()) << path;
    for (const auto* path : {"", "/", "../index.html", "a/./b.html", "a//b.html", "index.html?x=1",
                             "index.html#top", "c:\\index.html", "https://example.org/"})
        EXPECT_FALSE(manifest::check_page_path(path).has_value()) << path;
}

// Each case spoils one field of a fresh built-in source. The error must hold the field's prefix
// followed by the validator's own message.
TEST(Manifest, BuildFailsOnAMalformedBuiltInValue) {
    const struct {
        void (*spoil)(manifest::Source&);
        const char* fragment;
    } cases[] = {
        {[](manifest::Source& s) { s.package_version = "35.9"; },
         "package version: invalid version `35.9`"},
        {[](manifest::Source& s) { s.dev_url = "localhost:5173"; },
         "development server: invalid address `localhost:5173`"},
        {[](manifest::Source& s) { s.window.page = "../index.html"; },
         "window main: invalid page path `../index.html`"},
    };
    for (const auto& c : cases) {
        auto source = manifest::builtin_source();
        c.spoil(source);
        const auto context = manifest::build(source);
        ASSERT_FALSE(context.has_value()) << c.fragment;
        EXPECT_THAT(context.error(), HasSubstr(c.fragment));
    }
}
