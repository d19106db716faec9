/*
 * Tests for Preferences, which keeps the settings of one domain as a JSON object in the file
 * <folder>/<domain>.json. Typed getters give a value only when it has their own type. read() sorts
 * a file into read, absent, damaged or unreadable, with a reason and a problem text. set()
 * rewrites the file but refuses a damaged one, and setAside() moves such a file out of the way.
 * TempDir and ScopedEnvironment give each test its own folder and environment. savedAppWorkspace
 * combines the two app domains.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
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

// Sorted, so comparisons do not depend on the order the directory lists its entries.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only an absolute XDG_CONFIG_HOME is used; unset, empty or relative values fall back to
// HOME/.config. Either way "velto" is appended, and the file is named after the domain.
TEST(Preferences, FolderComesFromAbsoluteXdgConfigHomeElseHome) {
    ScopedEnvironment scoped;
    scoped.set("HOME", "/tmp/velto-prefs-home");

    scoped.set("XDG_CONFIG_HOME", "/tmp/velto-config");
    EXPECT_EQ(Preferences::defaultFolder(), fs::path("/tmp/velto-config/velto"));
    EXPECT_EQ(Preferences("com.velto.app").fileURL(), fs::path("/tmp/velto-config/velto/com.velto.app.json"));

    for (std::optional<std::string> ignored : {std::optional<std::string>(), std::optional<std::string>(""),
                                               std::optional<std::string>("relative/config")}) {
        // An empty optional leaves the variable unset, as the "(unset)" label in the message
        // shows.
        scoped.assign("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(Preferences::defaultFolder(), fs::path("/tmp/velto-prefs-home/.config/velto"))
            << ignored.value_or("(unset)");
    }
}

// integer() takes only JSON integers that fit int64: 2.0 is stored as a double even though it is
// whole, and 18446744073709551615 is past int64's maximum.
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

    // contains() is true for any non-null value, objects included, but a null value counts as
    // missing.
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

    // Invalid JSON, a top-level array, empty text, bytes that are not UTF-8, a folder where the
    // file should be, and no file all read as holding no keys.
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
    // The folder config/velto does not exist yet; the first set creates it, two levels deep.
    Preferences preferences("com.velto.app", folder);

    preferences.set("velto.workspacePath", "/home/a/Velto");
    preferences.set("velto.showDockIcon", true);
    preferences.set("velto.openPaletteKeyCode", std::int64_t{49});
    preferences.set("velto.provider", std::string("auto"));
    // Setting a key twice keeps only its last value.
    preferences.set("velto.workspacePath", "/home/a/Other");

    EXPECT_EQ(preferences.string("velto.workspacePath"), "/home/a/Other");
    EXPECT_EQ(preferences.boolean("velto.showDockIcon"), true);
    EXPECT_EQ(preferences.integer("velto.openPaletteKeyCode"), 49);
    EXPECT_EQ(preferences.string("velto.provider"), "auto");

    // One JSON object on disk, and no temporary file left beside it.
    const json::Json stored = json::parse(testing::readFile(folder / "com.velto.app.json"));
    // Compared as parsed JSON, so key order and spacing in the file do not matter.
    EXPECT_EQ(stored, json::Json::parse(R"({"velto.openPaletteKeyCode": 49, "velto.provider": "auto",
        "velto.showDockIcon": true, "velto.workspacePath": "/home/a/Other"})"));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"com.velto.app.json"});

    // Another domain is another file.
    Preferences("VeltoApp", folder).set("velto.provider", "ollama");
    // The other domain's write left this domain's file and its value alone.
    EXPECT_EQ(preferences.string("velto.provider"), "auto");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"VeltoApp.json", "com.velto.app.json"}));
}

// What a read found, as every reader of the settings tells it.
TEST(Preferences, ReadTellsADamagedFileFromOneThatCannotBeRead) {
    // Damaged means the bytes were read but do not make a usable object. Unreadable means the file
    // could not be read as a regular file. Only read and absent are usable, and only damaged and
    // unreadable give a problem text.
    TempDir dir;
    using Status = PreferencesRead::Status;
    struct Case {
        const char* domain;
        Status status;
        std::string reason;  // how the read's reason starts: the parser's says where it stopped
    };
    dir.write("good.json", R"({"velto.provider": "ollama"})");
    dir.write("cut.json", R"({"velto.provider": "oll)");
    dir.write("typo.json", "{\"velto.provider\": \"ollama\",\n \"velto.ollamaModel\" \"llama3.2\"}");
    dir.write("array.json", R"(["velto.provider"])");
    dir.write("empty.json", "");
    // The value alone is maxFileBytes long, so the whole file is a few bytes past the limit, and
    // the reason names 1 MiB.
    dir.write("large.json", "{\"velto.x\": \"" + std::string(Preferences::maxFileBytes, 'x') + "\"}");
    // A named pipe is not a regular file, and the expected status shows it is refused as
    // unreadable rather than read.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.json");
    // Used below as a folder: the path to app.json then runs through a regular file.
    dir.write("file-as-folder", "");
    const Case cases[] = {
        {"good", Status::read, ""},
        {"missing", Status::absent, ""},
        {"cut", Status::damaged, "parse error at line 1, column 24: "},
        {"typo", Status::damaged, "parse error at line 2, column 31: "},
        {"array", Status::damaged, "it holds an array, not an object"},
        {"empty", Status::damaged, "parse error at line 1, column 1: "},
        {"large", Status::unreadable, "the file is larger than 1 MiB"},
        {"pipe", Status::unreadable, "it is a named pipe, not a regular file"},
        {"folder", Status::unreadable, "Is a directory"},
    };
    for (const Case& c : cases) {
        const Preferences preferences(c.domain, dir.path());
        const PreferencesRead read = preferences.read();
        EXPECT_EQ(read.status(), c.status) << c.domain;
        // The reason must start with the expected text, and be empty exactly when the expected one
        // is.
        EXPECT_TRUE(read.reason().starts_with(c.reason) && (read.reason().empty() == c.reason.empty()))
            << c.domain << ": " << read.reason();
        EXPECT_EQ(read.isUsable(), c.status == Status::read || c.status == Status::absent) << c.domain;
        const std::string file = preferences.fileURL().string();
        switch (c.status) {
            case Status::damaged:
                EXPECT_EQ(read.problem(), "The settings file '" + file + "' is damaged: " + read.reason()) << c.domain;
                break;
            case Status::unreadable:
                // This problem uses the expected reason itself, so for unreadable files the reason
                // must match in full, such as the system's "Is a directory".
                EXPECT_EQ(read.problem(), "Cannot read the settings file '" + file + "': " + c.reason) << c.domain;
                break;
            default: EXPECT_EQ(read.problem(), "") << c.domain; break;
        }
        // Nothing is read from a file that is not usable.
        if (!read.isUsable()) {
            EXPECT_FALSE(read.contains("velto.provider")) << c.domain;
        }
    }
    // A usable read also serves values, here the good file's provider.
    EXPECT_EQ(Preferences("good", dir.path()).read().string("velto.provider"), "ollama");
    // A folder in the way of the file's folder is no missing file.
    EXPECT_EQ(Preferences("app", dir / "file-as-folder").read().status(), Status::unreadable);
}

// set() on a damaged file throws PreferencesError of kind damaged, with read().problem() in its
// message. The file keeps its bytes, and no other file appears beside it.
TEST(Preferences, AWriteNeverReplacesADamagedFile) {
    TempDir dir;
    const std::string damaged = "{\"velto.provider\": \"ollama\", \"velto.ollamaModel\": \"llama3.2\"";
    dir.write("app.json", damaged);
    Preferences preferences("app", dir.path());
    try {
        preferences.set("velto.provider", "openai");
        ADD_FAILURE() << "the damaged file was replaced";
    } catch (const PreferencesError& error) {
        EXPECT_EQ(error.kind(), PreferencesErrorKind::damaged);
        EXPECT_EQ(std::string(error.what()), preferences.read().problem() + "; it was not overwritten");
    }
    EXPECT_EQ(dir.read("app.json"), damaged);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"app.json"});
}

// Settings nested 100,000 deep crashed every start: the read copied them, and the write that
// kept them recursed on their depth. Nested 20,000 deep, 40 KB were written back as 800 MB,
// past the read's bound, so that every setting was lost at the next start. Such a file is
// damaged: the read says so, nothing of it is used and no write replaces it.
TEST(Preferences, AFileThatCouldNotBeKeptIsDamaged) {
    TempDir dir;
    // chain(2) is "[[]]": depth opening brackets, then as many closing ones.
    const auto chain = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto nested = [&](std::size_t depth) {
        return R"({"velto.provider": "ollama", "velto.junk": )" + chain(depth) + "}";
    };
    std::string wide = R"({"velto.provider": "ollama", "velto.junk": [0)";
    for (int i = 0; i < 300'000; ++i) wide += ",0";
    wide += "]}";
    struct Case {
        std::string text;
        std::string reason;
    };
    // The three nested cases stop at the same place: the 43-character prefix plus 512 brackets
    // ends at column 555, where the object and the brackets pass 512 levels. Deeper input is never
    // reached, so 513 and 100,000 give the same reason. The last two cases parse, yet written back
    // they would pass the 1024 KiB limit.
    const Case cases[] = {
        {nested(100'000), "parse error at line 1, column 555: syntax error while parsing value - nested more than 512 "
                          "levels deep"},
        {nested(513), "parse error at line 1, column 555: syntax error while parsing value - nested more than 512 "
                      "levels deep"},
        {nested(20'000), "parse error at line 1, column 555: syntax error while parsing value - nested more than 512 "
                         "levels deep"},
        {R"({"velto.provider": "ollama", "velto.junk": [)" + chain(450) + "," + chain(450) + "," + chain(450) + "," +
             chain(450) + "]}",
         "written back, it would be larger than the 1024 KiB a settings file may hold"},
        {wide, "written back, it would be larger than the 1024 KiB a settings file may hold"},
    };
    // For every case, read() reports damaged, getters give nothing, set() throws, and the file
    // keeps its bytes.
    for (const Case& c : cases) {
        dir.write("app.json", c.text);
        Preferences preferences("app", dir.path());
        const PreferencesRead read = preferences.read();
        EXPECT_EQ(read.status(), PreferencesRead::Status::damaged) << c.reason;
        EXPECT_EQ(read.reason(), c.reason);
        EXPECT_EQ(preferences.string("velto.provider"), std::nullopt);
        EXPECT_THROW(preferences.set("velto.provider", "openai"), PreferencesError);
        EXPECT_EQ(dir.read("app.json"), c.text);
    }
    // Within the bounds, such a value is kept and written back.
    dir.write("app.json", nested(100));
    Preferences preferences("app", dir.path());
    preferences.set("velto.provider", "openai");
    EXPECT_EQ(preferences.string("velto.provider"), "openai");
    EXPECT_EQ(json::parse(dir.read("app.json"))["velto.junk"], json::parse(chain(100)));
}

// Every getter parsed the whole file again: 0.14 s for each on a file of 200 KB.
TEST(Preferences, AFileIsParsedOnceEachTimeItChanges) {
    TempDir dir;
    dir.write("app.json", R"({"velto.provider": "ollama", "velto.showDockIcon": true})");
    const Preferences preferences("app", dir.path());
    const Preferences another("app", dir.path());
    const std::uint64_t before = Preferences::parseCount();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(preferences.string("velto.provider"), "ollama");
        EXPECT_EQ(another.boolean("velto.showDockIcon"), true);
    }
    // One parse for 100 reads through two separate objects: the parsed file is shared by every
    // Preferences on the same path, not held per object.
    EXPECT_EQ(Preferences::parseCount(), before + 1);

    Preferences writer("app", dir.path());
    writer.set("velto.provider", "openai");
    EXPECT_EQ(preferences.string("velto.provider"), "openai");
    EXPECT_EQ(another.string("velto.provider"), "openai");
    // A write through a third object makes exactly one more parse, and both readers see the new
    // value.
    EXPECT_EQ(Preferences::parseCount(), before + 2);

    // Changed by someone else, in place and with the same size.
    dir.write("app.json", R"({"velto.provider": "claude", "velto.showDockIcon": true})");
    EXPECT_EQ(preferences.string("velto.provider"), "claude");
    // The outside rewrite keeps the size, yet it is noticed and parsed again, so a same-size
    // change is not mistaken for no change.
    EXPECT_EQ(Preferences::parseCount(), before + 3);
    fs::remove(dir / "app.json");
    // Once the file is removed, the key reads as absent again rather than from the earlier parse.
    EXPECT_EQ(preferences.string("velto.provider"), std::nullopt);
}

// A damaged file is kept beside the next one, and never over one kept before.
TEST(Preferences, SettingAsideKeepsTheFileUnderANameOfItsOwn) {
    TempDir dir;
    Preferences preferences("com.velto.app", dir.path());
    std::vector<fs::path> kept;
    // After each setAside() the domain reads as absent, and the kept file holds the damaged text
    // unchanged.
    for (const char* text : {"{\"first\"", "{\"second\"", "{\"third\""}) {
        dir.write("com.velto.app.json", text);
        kept.push_back(preferences.setAside());
        EXPECT_EQ(preferences.read().status(), PreferencesRead::Status::absent);
        EXPECT_EQ(testing::readFile(kept.back()), text);
    }
    // Within one second the names differ by a number: "...Z.json", "...Z-2.json", "...Z-3.json".
    const std::string name = kept[0].filename().string();
    ASSERT_TRUE(name.starts_with("com.velto.app.damaged-") && name.ends_with("Z.json")) << name;
    const char* const suffixes[] = {".json", "-2.json", "-3.json"};
    std::map<std::string, int> perSecond;
    for (const fs::path& path : kept) {
        const std::string file = path.filename().string();
        // The stem runs up to the first 'Z'. perSecond counts the earlier names sharing that stem,
        // which picks the expected suffix. For example, two files in one second and a third in the
        // next give ".json", "-2.json", ".json".
        const std::size_t stemEnd = file.find('Z') + 1;
        EXPECT_EQ(file.substr(stemEnd), suffixes[perSecond[file.substr(0, stemEnd)]++]) << file;
    }
    for (const fs::path& path : kept) EXPECT_EQ(path.parent_path(), dir.path());
    // Only the three kept files remain, since each setAside() moved the domain's file away.
    EXPECT_EQ(namesIn(dir.path()).size(), 3u);
    preferences.set("velto.provider", "openai");
    EXPECT_EQ(preferences.string("velto.provider"), "openai");
    // With no file to move, setAside() throws PlatformError.
    EXPECT_THROW(Preferences("missing", dir.path()).setAside(), PlatformError);
}

TEST(Preferences, AWriteThatCannotReadTheFileFailsAndChangesNothing) {
    TempDir dir;
    // app.json is a folder holding another folder, so it can be neither read nor replaced.
    fs::create_directories(dir / "app.json" / "inside");
    Preferences preferences("app", dir.path());
    // The write fails with PlatformError; the folder stays, and no other file is left beside it.
    EXPECT_THROW(preferences.set("velto.provider", "openai"), PlatformError);
    EXPECT_TRUE(fs::is_directory(dir / "app.json" / "inside"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"app.json"});
}

// com.velto.app is asked first, then VeltoApp, and the first string that is not blank wins. A
// blank value, a value of another type, or a damaged file falls through to the next domain. The
// path is trimmed, "~" is expanded against HOME, and a relative path is joined below HOME.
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
        {"damaged app file", "{", R"({"velto.workspacePath": "/srv/b"})", "/srv/b"},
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
        EXPECT_EQ(Preferences::savedAppWorkspace(dir.path()).path, c.expected) << c.name;
    }
}

TEST(Preferences, SavedAppWorkspaceNamesEachFileThatIsDamagedOrCannotBeRead) {
    TempDir dir;
    dir.write("com.velto.app.json", R"({"velto.workspacePath": "/srv/a)");
    ASSERT_EQ(::mkfifo((dir / "VeltoApp.json").c_str(), 0600), 0);
    // Both files fail, so there is no path, and the problems list each file's read().problem() in
    // domain order.
    const Preferences::SavedWorkspace saved = Preferences::savedAppWorkspace(dir.path());
    EXPECT_EQ(saved.path, std::nullopt);
    EXPECT_EQ(saved.problems, (std::vector<std::string>{Preferences("com.velto.app", dir.path()).read().problem(),
                                                        Preferences("VeltoApp", dir.path()).read().problem()}));
    dir.write("com.velto.app.json", R"({"velto.workspacePath": "/srv/a"})");
    EXPECT_EQ(Preferences::savedAppWorkspace(dir.path()).path, "/srv/a");
    // Once the first domain gives a path, the pipe is not looked at, so no problem is reported for
    // it.
    EXPECT_TRUE(Preferences::savedAppWorkspace(dir.path()).problems.empty()) << "the first domain answered";
}

TEST(Preferences, SavedAppWorkspacePathReadsTheXdgConfigFolderByDefault) {
    TempDir dir;
    ScopedEnvironment scoped;
    // Without a folder argument, the lookup uses defaultFolder(), here the temporary folder given
    // as XDG_CONFIG_HOME.
    scoped.set("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(Preferences::savedAppWorkspace().path, std::nullopt);
    // appDomain and workspacePathKey name the same file and key that savedAppWorkspace() reads.
    Preferences(std::string(Preferences::appDomain)).set(Preferences::workspacePathKey, "/srv/velto");
    EXPECT_EQ(Preferences::savedAppWorkspace().path, "/srv/velto");
}

}  // namespace
}  // namespace velto
