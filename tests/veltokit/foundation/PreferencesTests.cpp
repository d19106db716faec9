#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedEnvironment.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/foundation/Preferences.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::TempDir;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Preferences, FolderComesFromAbsoluteXdgConfigHomeElseHome) {
    ScopedEnvironment scoped;
    scoped.set("HOME", "/tmp/velto-prefs-home");

    scoped.set("XDG_CONFIG_HOME", "/tmp/velto-config");
    EXPECT_EQ(Preferences::defaultFolder(), fs::path("/tmp/velto-config/velto"));
    EXPECT_EQ(Preferences("com.velto.app").fileURL(), fs::path("/tmp/velto-config/velto/com.velto.app.json"));

    for (std::optional<std::string> ignored : {std::optional<std::string>(), std::optional<std::string>(""),
                                               std::optional<std::string>("relative/config")}) {
        scoped.assign("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(Preferences::defaultFolder(), fs::path("/tmp/velto-prefs-home/.config/velto"))
            << ignored.value_or("(unset)");
    }
}

TEST(Preferences, ReadsEachValueOnlyAsItsOwnType) {
    TempDir dir;
    dir.write("app.json", R"({"text": "x", "yes": true, "count": 42, "negative": -3, "fraction": 1.5,
        "whole-double": 2.0, "huge": 18446744073709551615, "nothing": null, "list": ["a"], "object": {"a": 1}})");
    const Preferences preferences("app", dir.path());

    EXPECT_EQ(preferences.string("text"), "x");
    EXPECT_EQ(preferences.boolean("yes"), true);
    EXPECT_EQ(preferences.integer("count"), 42);
    EXPECT_EQ(preferences.integer("negative"), -3);

    // Another type, or no value at all, reads as absent.
    EXPECT_EQ(preferences.string("count"), std::nullopt);
    EXPECT_EQ(preferences.string("yes"), std::nullopt);
    EXPECT_EQ(preferences.string("list"), std::nullopt);
    EXPECT_EQ(preferences.boolean("count"), std::nullopt);
    EXPECT_EQ(preferences.boolean("text"), std::nullopt);
    EXPECT_EQ(preferences.integer("yes"), std::nullopt);
    EXPECT_EQ(preferences.integer("fraction"), std::nullopt);
    EXPECT_EQ(preferences.integer("whole-double"), std::nullopt);
    EXPECT_EQ(preferences.integer("huge"), std::nullopt);
    EXPECT_EQ(preferences.integer("text"), std::nullopt);
    EXPECT_EQ(preferences.string("nothing"), std::nullopt);
    EXPECT_EQ(preferences.string("missing"), std::nullopt);

    EXPECT_TRUE(preferences.contains("text"));
    EXPECT_TRUE(preferences.contains("object"));
    EXPECT_FALSE(preferences.contains("nothing"));
    EXPECT_FALSE(preferences.contains("missing"));
}

TEST(Preferences, FilesThatHoldNoObjectReadAsEmpty) {
    TempDir dir;
    dir.write("bad-json.json", R"({"velto.provider": "openai")");
    dir.write("array.json", R"(["velto.provider", "openai"])");
    dir.write("empty.json", "");
    dir.write("not-utf8.json", "{\"velto.provider\": \"\xff\xfe\"}");
    fs::create_directories(dir / "folder.json");

    for (const char* domain : {"bad-json", "array", "empty", "not-utf8", "folder", "missing"}) {
        const Preferences preferences(domain, dir.path());
        EXPECT_EQ(preferences.string("velto.provider"), std::nullopt) << domain;
        EXPECT_FALSE(preferences.contains("velto.provider")) << domain;
    }
    // A folder that does not exist reads the same way.
    EXPECT_EQ(Preferences("app", dir / "no" / "such").string("velto.provider"), std::nullopt);
}

TEST(Preferences, WritesKeepOtherKeysAndCreateTheFolder) {
    TempDir dir;
    const fs::path folder = dir / "config" / "velto";
    Preferences preferences("com.velto.app", folder);

    preferences.set("velto.workspacePath", "/home/a/Velto");
    preferences.set("velto.showDockIcon", true);
    preferences.set("velto.openPaletteKeyCode", std::int64_t{49});
    preferences.set("velto.provider", std::string("auto"));
    preferences.set("velto.workspacePath", "/home/a/Other");

    EXPECT_EQ(preferences.string("velto.workspacePath"), "/home/a/Other");
    EXPECT_EQ(preferences.boolean("velto.showDockIcon"), true);
    EXPECT_EQ(preferences.integer("velto.openPaletteKeyCode"), 49);
    EXPECT_EQ(preferences.string("velto.provider"), "auto");

    // One JSON object on disk, and no temporary file left beside it.
    const json::Json stored = json::parse(testing::readFile(folder / "com.velto.app.json"));
    EXPECT_EQ(stored, json::Json::parse(R"({"velto.openPaletteKeyCode": 49, "velto.provider": "auto",
        "velto.showDockIcon": true, "velto.workspacePath": "/home/a/Other"})"));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"com.velto.app.json"});

    // Another domain is another file.
    Preferences("VeltoApp", folder).set("velto.provider", "ollama");
    EXPECT_EQ(preferences.string("velto.provider"), "auto");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"VeltoApp.json", "com.velto.app.json"}));
}

TEST(Preferences, AWriteReplacesAFileThatHoldsNoObject) {
    TempDir dir;
    dir.write("app.json", "not json at all");
    Preferences preferences("app", dir.path());
    preferences.set("velto.provider", "openai");
    EXPECT_EQ(json::parse(dir.read("app.json")), json::Json::parse(R"({"velto.provider": "openai"})"));
}

TEST(Preferences, AWriteThatCannotReadTheFileFailsAndChangesNothing) {
    TempDir dir;
    fs::create_directories(dir / "app.json" / "inside");
    Preferences preferences("app", dir.path());
    EXPECT_THROW(preferences.set("velto.provider", "openai"), PlatformError);
    EXPECT_TRUE(fs::is_directory(dir / "app.json" / "inside"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"app.json"});
}

TEST(Preferences, SavedAppWorkspacePathTakesTheFirstDomainWithAText) {
    ScopedEnvironment scoped;
    scoped.set("HOME", "/tmp/velto-prefs-home");

    struct Case {
        const char* name;
        std::optional<std::string> app;         // com.velto.app.json, as written
        std::optional<std::string> executable;  // VeltoApp.json, as written
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"app domain first", R"({"velto.workspacePath": "/srv/a"})", R"({"velto.workspacePath": "/srv/b"})",
         "/srv/a"},
        {"blank app value", R"({"velto.workspacePath": " \n\t"})", R"({"velto.workspacePath": "/srv/b"})",
         "/srv/b"},
        {"app value of another type", R"({"velto.workspacePath": 7})", R"({"velto.workspacePath": "/srv/b"})",
         "/srv/b"},
        {"unreadable app file", "{", R"({"velto.workspacePath": "/srv/b"})", "/srv/b"},
        {"only the executable domain", std::nullopt, R"({"velto.workspacePath": "/srv/b"})", "/srv/b"},
        {"trimmed, then the tilde expanded", R"({"velto.workspacePath": "  ~/Work/Velto \n"})", std::nullopt,
         "/tmp/velto-prefs-home/Work/Velto"},
        {"relative, below the home folder", R"({"velto.workspacePath": "notes/velto"})", std::nullopt,
         "/tmp/velto-prefs-home/notes/velto"},
        {"only the tilde", R"({"velto.workspacePath": "~"})", std::nullopt, "/tmp/velto-prefs-home"},
        {"blank in both", R"({"velto.workspacePath": ""})", R"({"velto.workspacePath": "  "})", std::nullopt},
        {"other keys only", R"({"velto.provider": "auto"})", std::nullopt, std::nullopt},
        {"no files", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.app) dir.write("com.velto.app.json", *c.app);
        if (c.executable) dir.write("VeltoApp.json", *c.executable);
        EXPECT_EQ(Preferences::savedAppWorkspacePath(dir.path()), c.expected) << c.name;
    }
}

TEST(Preferences, SavedAppWorkspacePathReadsTheXdgConfigFolderByDefault) {
    TempDir dir;
    ScopedEnvironment scoped;
    scoped.set("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(Preferences::savedAppWorkspacePath(), std::nullopt);
    Preferences(std::string(Preferences::appDomain)).set(Preferences::workspacePathKey, "/srv/velto");
    EXPECT_EQ(Preferences::savedAppWorkspacePath(), "/srv/velto");
}

}  // namespace
}  // namespace velto
