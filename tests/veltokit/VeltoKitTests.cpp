#include <gtest/gtest.h>

#include <cerrno>

#include "support/TempDir.hpp"
#include "veltokit/VeltoKit.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"

namespace velto {
namespace {

using testing::TempDir;

constexpr std::string_view kPromptfile =
    "---\n"
    "id: \"8E0B6F0C-3C4B-4D5E-9F60-1A2B3C4D5E6F\"\n"
    "title: \"Greeting\"\n"
    "pulse_mode: support\n"
    "pulse_vibe: warm\n"
    "inputs:\n"
    "  name: { type: string }\n"
    "  tone: { type: enum, enum: [kind, brisk], required: false, default: kind }\n"
    "---\n"
    "\n"
    "Write a {{ tone }} note to {{name}}.\n"
    "\n";

TEST(VeltoKit, VersionIsTheLibraryVersion) { EXPECT_EQ(VeltoKit::version, "0.4.1"); }

TEST(VeltoKit, ParseRecordsThePathAsPassed) {
    TempDir dir;
    auto file = dir.write("greeting.velto.md", kPromptfile);
    const PromptDocument fromPath = VeltoKit::parse(file.string());
    EXPECT_EQ(fromPath.filePath, file.string());
    EXPECT_EQ(fromPath, VeltoKit::parse(kPromptfile, file.string()));
    EXPECT_EQ(fromPath.pulseMode, "Support");
}

TEST(VeltoKit, ParseAndRenderFillsDefaultsAndSubstitutes) {
    TempDir dir;
    auto file = dir.write("greeting.velto.md", kPromptfile);
    EXPECT_EQ(VeltoKit::parseAndRender(file.string(), {{"name", "Ada"}}), "Write a kind note to Ada.");
    EXPECT_EQ(VeltoKit::parseAndRender(file.string(), {{"name", "Ada"}, {"tone", "brisk"}}),
              "Write a brisk note to Ada.");
    // A value for a name the file neither declares nor uses is a slip, not a value to drop.
    EXPECT_THROW(VeltoKit::parseAndRender(file.string(), {{"name", "Ada"}, {"unused", "x"}}), RenderError);
}

TEST(VeltoKit, ParseAndRenderReportsTheFirstFailingStep) {
    TempDir dir;
    // A missing file is the platform's error, never a Promptfile error.
    try {
        VeltoKit::parseAndRender((dir / "missing.velto.md").string(), {});
        FAIL() << "expected a platform error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.code(), ENOENT);
    }

    // Without front matter the inputs are never looked at.
    auto bare = dir.write("bare.velto.md", "Hello {{name}}\n");
    try {
        VeltoKit::parseAndRender(bare.string(), {});
        FAIL() << "expected a Promptfile error";
    } catch (const PromptfileError& e) {
        EXPECT_EQ(e.kind(), PromptfileErrorKind::noFrontMatter);
    }

    // A valid file with a required input left out fails in the renderer.
    auto file = dir.write("greeting.velto.md", kPromptfile);
    try {
        VeltoKit::parseAndRender(file.string(), {});
        FAIL() << "expected a render error";
    } catch (const RenderError& e) {
        EXPECT_STREQ(e.what(), "Missing required input: 'name'");
    }
}

}  // namespace
}  // namespace velto
