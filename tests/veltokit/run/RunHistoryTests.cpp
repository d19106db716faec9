/*
 * Checks how RunHistory writes run records as pretty, key-sorted JSON files in the workspace's
 * runs folder, creating missing folders on the first save, and how RunRecord encodes and decodes.
 * A file's name joins the prompt id and the timestamp, with the timestamp's colons turned into
 * hyphens. Saves in the same second get -2, -3 suffixes, and concurrent saves each keep a file of
 * their own. Also covered: an output handed apart from its record, hidden temporaries that the
 * next save clears, a runs path that is a file or a symbolic link and is refused with
 * PlatformError, inputs that are not UTF-8, and the optional cut reason.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Instants.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/Error.hpp"
#include "veltokit/foundation/Iso8601.hpp"
#include "veltokit/foundation/Json.hpp"
#include "veltokit/run/RunCodec.hpp"
#include "veltokit/run/RunHistory.hpp"
#include "veltokit/run/RunRecord.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The id is upper-case, and the expected file names keep it as given.
constexpr const char* promptId = "A1B2C3D4-0000-4000-8000-000000000001";

using testing::at;

// Inputs and output hold slashes, quotes, non-ASCII text, an emoji, control characters and an
// empty value, to exercise escaping in the written JSON.
RunRecord sampleRecord() {
    RunRecord record;
    record.promptId = promptId;
    record.timestamp = at("2025-01-02T03:04:05Z");
    record.provider = "openai";
    record.model = "gpt-4o-mini";
    record.durationMs = 1234;
    record.inputs = {{"topic", "fish/chips"}, {"Audience", "caf\u00E9 \"regulars\""}, {"a", ""}};
    record.output = "Line one\nLine \"two\"\r\n\tna\u00EFve \U0001F600 </end>";
    return record;
}

// Sorted, because directory_iterator lists entries in no set order.
std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RunHistory, FirstSaveCreatesTheFoldersAndWritesThePrettySortedRecord) {
    TempDir temp;
    // The workspace lies two levels below a folder that does not exist, so the save must create
    // every missing parent.
    const Workspace workspace(temp / "missing/workspace");
    const RunRecord record = sampleRecord();

    const fs::path written = RunHistory(workspace).save(record);

    // The time 03:04:05 appears in the name as 03-04-05, so the name holds no colons.
    EXPECT_EQ(written, workspace.runsURL() / "A1B2C3D4-0000-4000-8000-000000000001_2025-01-02T03-04-05Z.json");
    EXPECT_EQ(fileNames(workspace.runsURL()), std::vector<std::string>{written.filename().string()});
    const std::string content = testing::readFile(written);
    // Comparing byte for byte with a stored fixture pins the pretty layout and the key order as
    // well as the content.
    EXPECT_EQ(content, testing::readFile(fs::path(VELTO_TEST_DATA_DIR) / "run/record.json"));
    // Reading the file back gives an equal record, so nothing in the sample is lost in escaping.
    EXPECT_EQ(json::fromJson<RunRecord>(json::parse(content)), record);
}

// A run's output handed apart from its record (as the application does, so as not to copy
// an answer of megabytes) is written in its place: the file is the one the record itself
// gives, also where an input is named "output", the output is not UTF-8 or the reply was cut.
TEST(RunHistory, AnOutputHandedApartIsWrittenAsTheRecordsOwn) {
    TempDir temp;
    const RunHistory history{Workspace(temp.path())};
    // Five variants of one record: plain, inputs named output and outputs, output bytes that are
    // not UTF-8, a cut reply, and an empty output.
    std::vector<RunRecord> records(5, sampleRecord());
    records[1].inputs = {{"output", ""}, {"outputs", "\"output\" : \"\""}};
    records[2].output = "caf\xC3 \xFF\x01/";
    records[3].cut = LLMCutReason{LLMCutReason::Kind::tokenLimit, R"(finish_reason "length")"};
    records[4].output.clear();
    for (const RunRecord& record : records) {
        RunRecord withoutOutput = record;
        // A wrong output inside the record shows that save writes the separate argument and not
        // the record's own field.
        withoutOutput.output = "not this";
        // Each variant is saved twice in the same second, so the names differ by suffix; only the
        // contents are compared.
        const std::string apart = testing::readFile(history.save(withoutOutput, record.output));
        EXPECT_EQ(apart, testing::readFile(history.save(record))) << record.output;
        // Both forms must also equal the plain pretty encoding of the whole record.
        EXPECT_EQ(apart, json::write(json::toJson(record), json::Style::pretty)) << record.output;
    }
}

TEST(RunHistory, EmptyInputsAreWrittenAsAnEmptyObject) {
    TempDir temp;
    RunRecord record = sampleRecord();
    record.inputs.clear();
    record.output = "";
    const json::Json written = json::parse(testing::readFile(RunHistory(Workspace(temp.path())).save(record)));
    // An empty inputs map is written as an object, not as null or an array.
    EXPECT_EQ(written.at("inputs"), json::Json::object());
    EXPECT_EQ(written.at("output"), "");
    // Seven keys: every RunRecord key, with no cut, because this record was not cut short.
    EXPECT_EQ(written.size(), 7u);
}

TEST(RunHistory, OtherPromptsAndOtherSecondsGetTheirOwnFiles) {
    TempDir temp;
    const RunHistory history{Workspace(temp.path())};
    RunRecord first = sampleRecord();
    RunRecord later = first;
    later.timestamp = at("2025-01-02T03:04:06Z");
    RunRecord other = first;
    other.promptId = "b7e0c1d2-1111-4111-8111-000000000002";

    history.save(first);
    history.save(later);
    history.save(other);

    // A later second or another prompt id gives a new stem, so no suffix is needed; upper-case A
    // sorts before b.
    EXPECT_EQ(fileNames(temp / "runs"), (std::vector<std::string>{
                                             "A1B2C3D4-0000-4000-8000-000000000001_2025-01-02T03-04-05Z.json",
                                             "A1B2C3D4-0000-4000-8000-000000000001_2025-01-02T03-04-06Z.json",
                                             "b7e0c1d2-1111-4111-8111-000000000002_2025-01-02T03-04-05Z.json",
                                         }));
}

TEST(RunHistory, RecordsOfTheSameSecondAreAllKept) {
    TempDir temp;
    const RunHistory history{Workspace(temp.path())};
    std::vector<fs::path> written;
    for (int i = 0; i < 3; ++i) {
        RunRecord record = sampleRecord();
        // All three share one timestamp, so the first takes the plain name and the later ones get
        // -2 and -3, in the order they were saved.
        record.timestamp = at("2025-01-02T03:04:05Z");
        record.output = "run " + std::to_string(i);
        written.push_back(history.save(record));
    }

    const std::string stem = std::string(promptId) + "_2025-01-02T03-04-05Z";
    EXPECT_EQ(written, (std::vector<fs::path>{temp / "runs" / (stem + ".json"), temp / "runs" / (stem + "-2.json"),
                                              temp / "runs" / (stem + "-3.json")}));
    for (int i = 0; i < 3; ++i) {
        // Each file holds its own output, so no later save overwrote an earlier one.
        EXPECT_EQ(json::parse(testing::readFile(written[i])).at("output"), "run " + std::to_string(i));
    }
}

TEST(RunHistory, ConcurrentSavesOfTheSameSecondLoseNothing) {
    TempDir temp;
    const RunHistory history{Workspace(temp.path())};
    // Eight threads save the same record, differing only in output and all in the same second, and
    // so race for the same names.
    constexpr int writers = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        threads.emplace_back([&history, i] {
            RunRecord record = sampleRecord();
            record.output = "writer " + std::to_string(i);
            history.save(record);
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<std::string> outputs;
    for (const std::string& name : fileNames(temp / "runs")) {
        outputs.insert(json::parse(testing::readFile(temp / "runs" / name)).at("output").get<std::string>());
    }
    // Eight distinct outputs mean each writer landed in a file of its own.
    EXPECT_EQ(outputs.size(), static_cast<std::size_t>(writers));
    EXPECT_EQ(fileNames(temp / "runs").size(), static_cast<std::size_t>(writers));  // no temporary left behind
}

// A save killed half way leaves a hidden temporary file; the next save clears it.
TEST(RunHistory, ASaveClearsTheTemporaryFilesOfKilledSaves) {
    TempDir temp;
    // A hidden temporary that follows the naming pattern and holds cut-off JSON, as a killed save
    // would leave it.
    const std::string leftover = std::string(".") + promptId + "_2025-01-02T03-04-04Z.json.tmp-Q1w2E3";
    temp.write("runs/" + leftover, "{\n  \"duration_ms\" : 12");

    const fs::path written = RunHistory(Workspace(temp.path())).save(sampleRecord());

    // Only the new record is left in the folder.
    EXPECT_EQ(fileNames(temp / "runs"), std::vector<std::string>{written.filename().string()});
}

TEST(RunHistory, RunsBlockedByAFileFailsWithThePlatformErrorAndWritesNothing) {
    TempDir temp;
    // A plain file sits where the runs folder would go.
    temp.write("runs", "not a folder");

    try {
        RunHistory(Workspace(temp.path())).save(sampleRecord());
        ADD_FAILURE() << "saved through a file named runs";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.path(), (temp / "runs").string());
        // The error carries the blocked path and a nonzero platform code, and its message starts
        // with a fixed prefix that the platform's own text follows.
        EXPECT_NE(error.code(), 0);
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create folder '" + (temp / "runs").string() + "': ", 0), 0u)
            << error.what();
    }

    // The blocking file keeps its content, and nothing else appears beside it.
    EXPECT_EQ(temp.read("runs"), "not a folder");
    EXPECT_EQ(fileNames(temp.path()), std::vector<std::string>{"runs"});
}

// runs/ as a link to a folder outside the workspace: no record goes there, and the clearing
// of killed saves' files removes nothing there.
TEST(RunHistory, ARunsFolderThatIsALinkIsRefusedByNameAndNotCleared) {
    TempDir temp;
    const std::string abandoned = ".notes.json.tmp-Q1w2E3";
    // This file matches the temporary-name pattern and lies in the link's target, so it shows
    // whether the clearing follows the link.
    temp.write("outside/" + abandoned, "someone's half-written file");
    fs::create_directories(temp / "ws");
    // The workspace's runs entry is a symbolic link to a folder outside the workspace.
    fs::create_directory_symlink(temp / "outside", temp / "ws/runs");

    try {
        RunHistory(Workspace(temp / "ws")).save(sampleRecord());
        ADD_FAILURE() << "saved through a link named runs";
    } catch (const PlatformError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write in '" + (temp / "ws/runs").string() +
                                                 "': it is a symbolic link, and Velto does not write through a "
                                                 "link, as it may lead out of the workspace");
    }
    // The target still holds its file: nothing was cleared through the link.
    EXPECT_EQ(fileNames(temp / "outside"), std::vector<std::string>{abandoned});
}

TEST(RunHistory, InputsThatAreNotUtf8StillGiveAValidRecord) {
    TempDir temp;
    RunRecord record = sampleRecord();
    record.inputs = {{"topic", "caf\xE9"}};  // Latin-1 bytes from a command line
    const std::string content = testing::readFile(RunHistory(Workspace(temp.path())).save(record));
    // The Latin-1 byte becomes U+FFFD, so the file still parses as JSON.
    EXPECT_EQ(json::parse(content).at("inputs").at("topic"), "caf\uFFFD");
}

// A reply the provider cut short is recorded as such, so that nobody reads the partial output
// back as the whole; a record of a whole reply, and one written before, hold no "cut".
TEST(RunHistory, ARecordOfACutReplySaysWhy) {
    TempDir temp;
    RunRecord record = sampleRecord();
    // The cut carries a kind and the provider's own detail text.
    record.cut = LLMCutReason{LLMCutReason::Kind::contentFilter, R"(finish_reason "content_filter")"};
    const std::string content = testing::readFile(RunHistory(Workspace(temp.path())).save(record));
    const json::Json written = json::parse(content);
    // The written cut holds the kind as a snake_case reason, the detail, and a readable message
    // built from both.
    EXPECT_EQ(written.at("cut"),
              json::parse(R"({"reason":"content_filter","detail":"finish_reason \"content_filter\"",)"
                          R"("message":"The reply was cut short: the provider's content filter stopped it )"
                          R"x((finish_reason \"content_filter\")"})x"));
    // The cut comes back unchanged when the record is read back.
    EXPECT_EQ(json::fromJson<RunRecord>(written), record);

    const json::Json whole = json::toJson(sampleRecord());
    EXPECT_FALSE(whole.contains("cut"));
    // The stored fixture has no cut key; it still decodes, its cut is nullopt, and it equals the
    // sample.
    const RunRecord before = json::fromJson<RunRecord>(json::parse(testing::readFile(fs::path(VELTO_TEST_DATA_DIR) / "run/record.json")));
    EXPECT_EQ(before.cut, std::nullopt);
    EXPECT_EQ(before, sampleRecord());
}

TEST(RunRecord, DecodingRequiresEveryKeyAndAnInternetDateTime) {
    const json::Json valid = json::toJson(sampleRecord());
    // RunRecord's keys are snake_case, unlike PromptRunResult's camelCase, and all seven are
    // required.
    for (const char* key : {"duration_ms", "inputs", "model", "output", "prompt_id", "provider", "timestamp"}) {
        json::Json missing = valid;
        missing.erase(key);
        try {
            json::fromJson<RunRecord>(missing);
            ADD_FAILURE() << "decoded without " << key;
        } catch (const json::DecodeError& error) {
            EXPECT_EQ(error.kind(), json::DecodeErrorKind::keyNotFound) << key;
        }
    }
    json::Json badDate = valid;
    // A space in place of T is not an Internet date-time, so decoding reports corrupt data, not a
    // missing key.
    badDate["timestamp"] = "2025-01-02 03:04:05";
    try {
        json::fromJson<RunRecord>(badDate);
        ADD_FAILURE() << "decoded a bad timestamp";
    } catch (const json::DecodeError& error) {
        EXPECT_EQ(error.kind(), json::DecodeErrorKind::dataCorrupted);
    }
    json::Json badInput = valid;
    // Input values must be text; a number fails to decode.
    badInput["inputs"]["topic"] = 3;
    EXPECT_THROW(json::fromJson<RunRecord>(badInput), json::DecodeError);
}

}  // namespace
}  // namespace velto
