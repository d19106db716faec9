/*
 * Checks every bundled default promptfile under Resources/Prompts. Each must have a slug filename
 * and parse with a unique upper-case UUID id and full metadata. Each of its own test cases must
 * render with no placeholder left and with every nonempty input value present. It also requires a
 * default prompt for each pulse mode, and that installing into a new workspace installs all files
 * and skips none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "support/TempDir.hpp"
#include "veltokit/defaults/DefaultPromptInstaller.hpp"
#include "veltokit/models/PulseMode.hpp"
#include "veltokit/parsing/PromptfileParser.hpp"
#include "veltokit/rendering/TemplateRenderer.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

const fs::path promptsFolder = fs::path(VELTO_SOURCE_DIR) / "Resources" / "Prompts";

// Lists the prompt folder sorted by path, since directory_iterator order is unspecified; the
// installer test compares its count with the size of this list.
std::vector<fs::path> defaultPromptfiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(promptsFolder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(DefaultPrompts, EveryFileParsesAndRendersWithItsTestInputs) {
    const auto files = defaultPromptfiles();
    ASSERT_FALSE(files.empty());
    const std::regex slugName("[a-z0-9]+(-[a-z0-9]+)*\\.velto\\.md");
    const std::regex upperUuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    // Matches an opening pair of braces followed, after optional spaces, by a letter or
    // underscore, so "{{ topic" counts as leftover while "{{}}" or "{{1" does not.
    const std::regex leftoverPlaceholder("\\{\\{\\s*[a-zA-Z_]");
    std::set<std::string> ids;
    std::set<std::string> modes;

    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_TRUE(std::regex_match(file.filename().string(), slugName));

        PromptDocument document;
        try {
            document = PromptfileParser().parseAt(file);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            // A file that fails to parse is reported and skipped, so the remaining files are still
            // checked.
            continue;
        }
        EXPECT_TRUE(std::regex_match(document.id, upperUuid)) << document.id;
        EXPECT_TRUE(ids.insert(document.id).second) << "id used twice: " << document.id;
        modes.insert(document.pulseMode);
        EXPECT_TRUE(document.updatedAt.has_value());
        EXPECT_TRUE(document.goal.has_value());
        EXPECT_FALSE(document.tags.empty());
        // ASSERT rather than EXPECT because the next line dereferences output.
        ASSERT_TRUE(document.output.has_value());
        EXPECT_TRUE(document.output->format.has_value());
        for (const auto& [name, input] : document.inputs) {
            EXPECT_TRUE(input.description.has_value()) << name;
            // An optional input without a default would leave its placeholder in the prompt.
            EXPECT_TRUE(input.required || input.defaultValue.has_value()) << name;
        }

        ASSERT_FALSE(document.tests.empty());
        for (const auto& test : document.tests) {
            SCOPED_TRACE(test.name);
            InputValues values;
            for (const auto& [name, value] : test.inputs) {
                EXPECT_TRUE(document.inputs.contains(name)) << "undeclared test input " << name;
                // Values are stored as strings, the form the renderer is given and the form the
                // later search looks for in the output.
                values[name] = value.stringValue();
            }
            try {
                const std::string rendered = TemplateRenderer().render(document, values);
                EXPECT_FALSE(std::regex_search(rendered, leftoverPlaceholder)) << rendered;
                for (const auto& [name, value] : values) {
                    // An empty value is found in any string, so only nonempty values are checked
                    // for reaching the prompt.
                    if (!value.empty()) {
                        EXPECT_NE(rendered.find(value), std::string::npos) << name << " does not reach the prompt";
                    }
                }
            } catch (const RenderError& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }

    // Every pulse mode's display name must appear as the pulse mode of some parsed file.
    for (PulseMode mode : pulse_mode::allCases) {
        EXPECT_TRUE(modes.contains(std::string(pulse_mode::displayName(mode))))
            << "no default prompt for " << pulse_mode::displayName(mode);
    }
}

TEST(DefaultPrompts, InstallIntoAnEmptyWorkspace) {
    testing::TempDir dir;
    const auto result = DefaultPromptInstaller::install(promptsFolder, dir / "ws", false, true);
    EXPECT_EQ(result.installedCount(), defaultPromptfiles().size());
    EXPECT_EQ(result.skippedCount(), 0u);
}

}  // namespace
}  // namespace velto
