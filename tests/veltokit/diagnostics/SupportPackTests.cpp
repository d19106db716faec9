/*
 * Tests the JSON encoding of a SupportPack. A pack built by bareLinuxPack is written in the pretty
 * style and compared with an exact expected text, then decoded back. The round-trip test fills the
 * nested and optional parts (checks with and without details, a watcher, and events with and
 * without metadata) and expects equality after a write and a parse. The last test removes or
 * corrupts one member at a time in an otherwise good encoding and expects a json::DecodeError each
 * time; a null watcher is the exception, decoding to nullopt.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/Instants.hpp"
#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/SupportPack.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;

using testing::at;

// Sets every required member and leaves the watcher, checks, events and suggested actions unset,
// so encoding it shows empty arrays and an absent watcher. The Linux text given to system comes
// out under the macos_version key.
SupportPack bareLinuxPack() {
    SupportPack pack;
    pack.generatedAt = at("2025-03-01T08:30:00Z");
    pack.app = {"0.4.1", "0.4.1", "0.4.1"};
    pack.system = {"Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64", "x86_64"};
    pack.workspace = {"/w", true, 0};
    pack.provider = {"openai", "openai", "default", "gpt-4o-mini", "https://api.openai.com"};
    // Two candidates, no existing paths and false: the expected text shows these as
    // cli_path_candidates, an empty existing_cli_paths array and path_has_velto_binary false.
    pack.raycast = {{"/Applications/Velto.app/Contents/MacOS/velto", "/usr/local/bin/velto"}, {}, false};
    return pack;
}

TEST(SupportPackJson, WritesSortedIndentedWithoutAbsentWatcherAndWithEmptyArrays) {
    const SupportPack pack = bareLinuxPack();
    // The expected text has keys sorted alphabetically at every level, " : " between key and
    // value, a two-space indent, forward slashes escaped as \/, empty arrays as [], and no watcher
    // key at all.
    EXPECT_EQ(json::write(json::toJson(pack), json::Style::pretty),
              R"({
  "app" : {
    "app_version" : "0.4.1",
    "build" : "0.4.1",
    "cli_version" : "0.4.1"
  },
  "checks" : [],
  "generated_at" : "2025-03-01T08:30:00Z",
  "provider" : {
    "base_url" : "https:\/\/api.openai.com",
    "model" : "gpt-4o-mini",
    "requested" : "openai",
    "resolved" : "openai",
    "source" : "default"
  },
  "raycast" : {
    "cli_path_candidates" : [
      "\/Applications\/Velto.app\/Contents\/MacOS\/velto",
      "\/usr\/local\/bin\/velto"
    ],
    "existing_cli_paths" : [],
    "path_has_velto_binary" : false
  },
  "recent_events" : [],
  "schema_version" : 1,
  "suggested_actions" : [],
  "system" : {
    "architecture" : "x86_64",
    "macos_version" : "Debian GNU\/Linux 12 (bookworm); Linux 6.1.0-18-amd64"
  },
  "workspace" : {
    "exists" : true,
    "path" : "\/w",
    "promptfile_count" : 0
  }
})");
    // Decoding the same Json gives no watcher, and generated_at parses back to the instant it was
    // written from.
    const SupportPack decoded = json::fromJson<SupportPack>(json::toJson(pack));
    EXPECT_EQ(decoded.watcher, std::nullopt);
    EXPECT_EQ(decoded.generatedAt, at("2025-03-01T08:30:00Z"));
}

TEST(SupportPackJson, RoundTripsNestedRecordsWithTheirOwnOptionals) {
    SupportPack pack = bareLinuxPack();
    pack.generatedAt = at("2025-03-01T08:30:00Z");
    // The first check has no details and the second carries one pair; both must come back
    // unchanged.
    pack.checks = {{"index_exists", DoctorCheckStatus::warn, "Workspace index is missing at cache/index.v1.json.",
                    std::nullopt},
                   {"promptfiles_discovered", DoctorCheckStatus::warn, "No .velto.md files were found in the workspace.",
                    DoctorDetails{{"count", "0"}}}};
    pack.suggestedActions = {"velto reindex --workspace \"/w\""};
    pack.watcher = WatcherHeartbeat{"running", at("2025-03-01T08:00:00Z"), std::nullopt};
    // One event carries a metadata map and the other has none, so both forms of the optional pass
    // through the round trip.
    pack.recentEvents = {SupportEvent{at("2025-03-01T07:00:00Z"), "watch", "info", "Workspace watcher started.",
                                      std::map<std::string, std::string>{{"workspace_path", "/w"}}},
                         SupportEvent{at("2025-03-01T07:01:00Z"), "doctor", "warn", "m", std::nullopt}};
    const std::string text = json::write(json::toJson(pack), json::Style::pretty);
    // Parsing the written text, rather than reusing the Json, shows that the pretty output itself
    // decodes; equality then covers every nested optional.
    EXPECT_EQ(json::fromJson<SupportPack>(json::parse(text)), pack);
    // Absent optionals are left out rather than written as null.
    EXPECT_EQ(text.find("\"message\" : null"), std::string::npos);
    EXPECT_EQ(text.find("\"metadata\" : null"), std::string::npos);
    // "watcher" sits between "system" and "workspace".
    EXPECT_LT(text.find("\"system\""), text.find("\"watcher\""));
    EXPECT_LT(text.find("\"watcher\""), text.find("\"workspace\""));
}

// A null watcher is accepted. Removing any other top-level key, or one of the nested members
// listed below, must make decoding throw.
TEST(SupportPackJson, RequiresEveryMemberButTheWatcher) {
    const json::Json good = json::toJson(bareLinuxPack());
    json::Json nullWatcher = good;
    nullWatcher["watcher"] = nullptr;
    EXPECT_EQ(json::fromJson<SupportPack>(nullWatcher).watcher, std::nullopt);

    for (const char* key : {"app", "checks", "generated_at", "provider", "raycast", "recent_events", "schema_version",
                            "suggested_actions", "system", "workspace"}) {
        json::Json missing = good;
        missing.erase(key);
        EXPECT_THROW(json::fromJson<SupportPack>(missing), json::DecodeError) << key;
    }
    for (const char* pointer : {"/app/build", "/system/macos_version", "/raycast/path_has_velto_binary",
                                "/raycast/existing_cli_paths"}) {
        json::Json missing = good;
        const json::Json::json_pointer p(pointer);
        // The pointer names a nested member: its parent object is looked up and its last token is
        // erased. For example, /app/build erases build from the app object.
        missing[p.parent_pointer()].erase(p.back());
        EXPECT_THROW(json::fromJson<SupportPack>(missing), json::DecodeError) << pointer;
    }
    json::Json badWatcher = good;
    // A watcher holding only a status is rejected, so an optional record is decoded in full once
    // it is present.
    badWatcher["watcher"] = json::Json{{"status", "running"}};
    EXPECT_THROW(json::fromJson<SupportPack>(badWatcher), json::DecodeError);
    json::Json badDate = good;
    // A space in place of the T, with no zone, is not accepted as a timestamp.
    badDate["generated_at"] = "2025-03-01 08:30:00";
    EXPECT_THROW(json::fromJson<SupportPack>(badDate), json::DecodeError);
    json::Json badEvent = good;
    // An event holding only a level fails, so each element of recent_events is decoded strictly.
    badEvent["recent_events"] = json::Json::array({json::Json{{"level", "x"}}});
    EXPECT_THROW(json::fromJson<SupportPack>(badEvent), json::DecodeError);
}

}  // namespace
}  // namespace velto
