// Workspace paths that name nothing: a blank --workspace or VELTO_WORKSPACE is passed over
// like an absent one, instead of making a folder of blanks in the current folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSandbox.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

class WorkspacePath : public CliSandbox {
protected:
    // Only the sandbox's home folder and the folders a case names are expected.
    std::vector<std::string> namesInRoot() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(WorkspacePath, ABlankOptionOrVariableFallsBackToTheNextSource) {
    struct Case {
        const char* name;
        std::optional<std::string> option;
        std::optional<std::string> variable;
        std::string expected;  // below the sandbox
    };
    const Case cases[] = {
        {"blank option, variable set", "   ", "from-variable", "from-variable"},
        {"option of blanks and a newline, variable set", " \t\n", "from-variable", "from-variable"},
        {"blank variable, no option", std::nullopt, "   ", "home/Documents/Velto"},
        {"blank option and blank variable", "  ", " \t", "home/Documents/Velto"},
        {"blank variable, option set", "from-option", "   ", "from-option"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"list", "reindex"}) {
            SCOPED_TRACE(std::string(c.name) + ", velto " + command);
            fs::remove_all(fs::path(root()) / "home");
            fs::remove_all(fs::path(root()) / "from-variable");
            fs::remove_all(fs::path(root()) / "from-option");
            fs::create_directories(fs::path(root()) / "home");

            std::vector<std::string> arguments{command};
            if (c.option) {
                arguments.push_back("--workspace");
                arguments.push_back(*c.option);
            }
            std::map<std::string, std::string> environment;
            if (c.variable) environment["VELTO_WORKSPACE"] = *c.variable;
            const auto result = velto(arguments, environment);
            ASSERT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_TRUE(fs::is_regular_file(fs::path(root()) / c.expected / "cache/index.v1.json")) << result.err;

            // Nothing named by blanks appears in the current folder.
            std::vector<std::string> expectedNames{"home"};
            const std::string top = fs::path(c.expected).begin()->string();
            if (top != "home") expectedNames.push_back(top);
            std::sort(expectedNames.begin(), expectedNames.end());
            EXPECT_EQ(namesInRoot(), expectedNames);
        }
    }
}

// velto-app keeps a relative saved path below the home folder; install-defaults, which
// installs where the application looks, reads it there too.
TEST_F(WorkspacePath, InstallDefaultsReadsARelativeSavedPathBelowTheHomeFolder) {
    write("source/a.velto.md", "a");
    write("home/.config/velto/com.velto.app.json", R"({"velto.workspacePath": "Prompts"})");
    const auto result = velto({"install-defaults", "--source", root() + "/source", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(json::parse(result.out).at("workspace"), home() + "/Prompts");
    EXPECT_EQ(readFile(home() + "/Prompts/a.velto.md"), "a");
    EXPECT_FALSE(fs::exists(fs::path(root()) / "Prompts"));
}

}  // namespace
}  // namespace velto::testing
