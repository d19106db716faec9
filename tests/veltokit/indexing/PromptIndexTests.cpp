#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/Instants.hpp"
#include "support/PeakMemory.hpp"
#include "veltokit/indexing/PromptIndex.hpp"

namespace velto {
namespace {

using testing::at;

PromptIndex sampleIndex() {
    PromptIndexEntry full;
    full.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    full.pulseMode = "Strategy";
    full.pulseVibe = "calm";
    full.title = "Weekly review";
    full.author = "Ann";
    full.goal = "Plan the week";
    full.tags = {"ops", "weekly"};
    full.path = "notes/weekly.velto.md";
    full.updatedAt = at(1735787045);  // 2025-01-02T03:04:05Z
    full.hasTests = true;
    full.inputs = {"Alpha", "beta"};
    full.confidentiality = Confidentiality::high;
    full.tribeId = "team";

    PromptIndexEntry bare;
    bare.id = "00000000-0000-0000-0000-000000000001";
    bare.pulseMode = "Testing";
    bare.pulseVibe = "v";
    bare.title = "Bare";
    bare.path = "bare.velto.md";

    PromptIndex index;
    index.generatedAt = at(1735787045);
    index.prompts = {full, bare};
    return index;
}

TEST(PromptIndex, EncodesPrettySortedWithOptionalsOmitted) {
    EXPECT_EQ(sampleIndex().encode(), R"({
  "generated_at" : "2025-01-02T03:04:05Z",
  "prompts" : [
    {
      "author" : "Ann",
      "confidentiality" : "high",
      "goal" : "Plan the week",
      "has_tests" : true,
      "id" : "6F9619FF-8B86-D011-B42D-00C04FC964FF",
      "inputs" : [
        "Alpha",
        "beta"
      ],
      "path" : "notes\/weekly.velto.md",
      "pulse_mode" : "Strategy",
      "pulse_vibe" : "calm",
      "tags" : [
        "ops",
        "weekly"
      ],
      "title" : "Weekly review",
      "tribe_id" : "team",
      "updated_at" : "2025-01-02T03:04:05Z"
    },
    {
      "confidentiality" : "low",
      "has_tests" : false,
      "id" : "00000000-0000-0000-0000-000000000001",
      "inputs" : [],
      "path" : "bare.velto.md",
      "pulse_mode" : "Testing",
      "pulse_vibe" : "v",
      "tags" : [],
      "title" : "Bare"
    }
  ],
  "version" : 1
})");
}

TEST(PromptIndex, DecodesWhatItEncodes) {
    EXPECT_EQ(PromptIndex::decode(sampleIndex().encode()), sampleIndex());
}

TEST(PromptIndex, IgnoresUnknownKeysAndAcceptsOffsetsAndNullOptionals) {
    const PromptIndex index = PromptIndex::decode(R"({"extra": [1, 2], "version": 1,
        "generated_at": "2025-01-02T05:04:05+02:00",
        "prompts": [{"confidentiality": "medium", "has_tests": false, "id": "i", "inputs": [], "path": "p",
                     "pulse_mode": "Testing", "pulse_vibe": "v", "tags": [], "title": "t",
                     "author": null, "future_key": {"x": 1}}]})");
    EXPECT_EQ(index.generatedAt, at(1735787045));
    ASSERT_EQ(index.prompts.size(), 1u);
    EXPECT_EQ(index.prompts[0].confidentiality, Confidentiality::medium);
    EXPECT_FALSE(index.prompts[0].author);
    EXPECT_FALSE(index.prompts[0].updatedAt);
}

TEST(PromptIndex, RefusesEntriesThatBreakTheFormat) {
    const std::string valid = sampleIndex().encode();
    const json::Json base = json::parse(valid);
    struct Case {
        const char* name;
        const char* pointer;  // member to change or remove
        std::optional<json::Json> value;  // absent: remove the member
        json::DecodeErrorKind kind;
    };
    const Case cases[] = {
        {"missing has_tests", "/prompts/0/has_tests", std::nullopt, json::DecodeErrorKind::keyNotFound},
        {"missing path", "/prompts/1/path", std::nullopt, json::DecodeErrorKind::keyNotFound},
        {"missing generated_at", "/generated_at", std::nullopt, json::DecodeErrorKind::keyNotFound},
        {"missing version", "/version", std::nullopt, json::DecodeErrorKind::keyNotFound},
        {"unknown confidentiality", "/prompts/0/confidentiality", json::Json("secret"),
         json::DecodeErrorKind::dataCorrupted},
        {"confidentiality in capitals", "/prompts/0/confidentiality", json::Json("HIGH"),
         json::DecodeErrorKind::dataCorrupted},
        {"plain date", "/prompts/0/updated_at", json::Json("2025-01-02"), json::DecodeErrorKind::dataCorrupted},
        {"date with fraction", "/generated_at", json::Json("2025-01-02T03:04:05.5Z"),
         json::DecodeErrorKind::dataCorrupted},
        {"date without zone", "/generated_at", json::Json("2025-01-02T03:04:05"),
         json::DecodeErrorKind::dataCorrupted},
        {"date as number", "/prompts/0/updated_at", json::Json(1735787045), json::DecodeErrorKind::typeMismatch},
        {"has_tests as text", "/prompts/0/has_tests", json::Json("true"), json::DecodeErrorKind::typeMismatch},
        {"tag that is not text", "/prompts/0/tags/1", json::Json(2), json::DecodeErrorKind::typeMismatch},
        {"version as text", "/version", json::Json("1"), json::DecodeErrorKind::typeMismatch},
        {"prompts as object", "/prompts", json::Json::object(), json::DecodeErrorKind::typeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::Json changed = base;
        const json::Json::json_pointer pointer(c.pointer);
        if (c.value) {
            changed[pointer] = *c.value;
        } else {
            changed[pointer.parent_pointer()].erase(pointer.back());
        }
        try {
            PromptIndex::decode(changed.dump());
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodeError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
        }
    }
    EXPECT_THROW(PromptIndex::decode("{\"version\": 1,"), json::DecodeError);
    EXPECT_THROW(PromptIndex::decode("[]"), json::DecodeError);
}

// The error decoding `text` gives, or "" when it decodes to `expected`.
std::string indexDecodingOutcome(const std::string& text, const PromptIndex& expected) {
    try {
        EXPECT_EQ(PromptIndex::decode(text), expected);
        return "";
    } catch (const json::DecodeError& error) {
        // Whatever is wrong, the index is said to be damaged, with how to rebuild it.
        const std::string_view damaged = "The index is damaged (run 'velto reindex'): ";
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with(damaged)) << message;
        return message.starts_with(damaged) ? message.substr(damaged.size()) : message;
    }
}

// An index another tool, a crash or an attacker left may hold any number of objects: a
// parser that walked the whole parent container at the end of each object took minutes for
// half a million of them.
TEST(PromptIndex, ReadsManyObjectsInLinearTime) {
    std::string objects;
    for (int i = 0; i < 500'000; ++i) objects += "{},";
    objects.pop_back();
    const std::string valid = sampleIndex().encode();
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {"{\"more\": [" + objects + "]," + valid.substr(1), ""},
             {R"({"generated_at": "2025-01-02T03:04:05Z", "version": 1, "prompts": [)" + objects + "]}",
              "Missing key 'confidentiality' at 'prompts[0]'"},
         }) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(indexDecodingOutcome(text, sampleIndex()), error);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

// Of megabytes an index does not hold nothing is built: not members it has no use for, nor
// entries past the first that cannot be one. Built, each small value took a dozen times its
// text or more. (The junk holds numbers: a run of brackets alone is kept whole by the
// parser's lexer for its error messages.)
TEST(PromptIndex, BuildsNothingOfWhatItDoesNotHold) {
    // Two million numbers, a million arrays.
    std::string zerosBlock;
    std::string arraysBlock;
    for (int i = 0; i < 10'000; ++i) {
        zerosBlock += "0,";
        arraysBlock += "[0],";
    }
    std::string zeros;
    std::string arrays;
    for (int i = 0; i < 200; ++i) zeros += zerosBlock;
    for (int i = 0; i < 100; ++i) arrays += arraysBlock;
    zeros.pop_back();
    arrays.pop_back();
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"x": [)" + zeros + "]}", "Missing key 'generated_at' at the top level"},
             {R"({"generated_at": "2025-01-02T03:04:05Z", "version": 1, "prompts": [)"
                  R"({"confidentiality": "low", "has_tests": false, "id": "i", "inputs": [], "path": "p",)"
                  R"( "pulse_mode": "Testing", "pulse_vibe": "v", "tags": [], "title": "t"}, )" +
                  arrays + "]}",
              "Expected an object at 'prompts[1]'"},
         }) {
        const testing::PeakMemory peak;
        EXPECT_EQ(indexDecodingOutcome(text, {}), error);
        EXPECT_LT(peak.growth(), text.size() / 2) << error;
    }
}

// An index in shape may still cost many times its text: an entry whose inputs hold millions
// of "" took 15 times the text read directly and 45 times on the general road (a member that
// is not plain beside it). Either road holds what it builds to PromptIndex::maxBuilt, and such
// an index is damaged. A long string in a member nobody reads costs nothing beyond the text.
TEST(PromptIndex, WhatReadingBuildsIsHeldToAFewTimesTheText) {
    constexpr std::size_t MiB = 1024 * 1024;
    std::string empties;
    for (int i = 0; i < 4'000'000; ++i) empties += "\"\",";
    empties.pop_back();
    const auto index = [](const std::string& entryMore, const std::string& inputs, const std::string& more) {
        return R"({"generated_at": "2025-01-02T03:04:05Z", "version": 1,)" + more + R"( "prompts": [)"
               R"({"confidentiality": "low", "has_tests": false, "id": "i", "inputs": [)" + inputs +
               R"(], "path": "p", "pulse_mode": "Testing", "pulse_vibe": "v", "tags": [], "title": "t")" + entryMore +
               "}]}";
    };
    for (const std::string& text : {index("", empties, ""), index("", empties, R"( "extra": {"a": [1, 2]},)"),
                                    index(R"(, "author": null)", empties, "")}) {
        std::string error;
        const std::size_t growth = testing::residentPeakGrowth([&] { error = indexDecodingOutcome(text, {}); });
        EXPECT_EQ(error, "The document is too large: reading it would take more than " + std::to_string((PromptIndex::maxBuilt(text.size()) + MiB - 1) / MiB) +
                             " MiB of memory");
        EXPECT_LT(growth, PromptIndex::maxBuilt(text.size()) + 16 * MiB) << text.substr(0, 200);
    }
    // Within the bound, the same entry is read on either road.
    const std::string fewer = empties.substr(0, 3 * 100'000 - 1);
    EXPECT_EQ(PromptIndex::decode(index("", fewer, R"( "extra": 1,)")).prompts.at(0).inputs.size(), 100'000u);
    EXPECT_EQ(PromptIndex::decode(index(R"(, "author": null)", fewer, "")).prompts.at(0).inputs.size(), 100'000u);

    const std::string junk = index("", R"("a")", R"( "extra": ")" + std::string(64 * MiB, 'x') + R"(",)");
    for (const std::string& text : {junk, index(R"(, "author": null)", R"("a")", R"( "extra": ")" + std::string(64 * MiB, 'x') + R"(",)")}) {
        const std::size_t growth = testing::residentPeakGrowth(
            [&] { EXPECT_EQ(PromptIndex::decode(text).prompts.at(0).inputs, std::vector<std::string>{"a"}); });
        EXPECT_LT(growth, 8 * MiB);
    }
}

TEST(PromptIndex, KeepsOtherVersionsForTheCallerToJudge) {
    json::Json changed = json::parse(sampleIndex().encode());
    changed["version"] = 2;
    EXPECT_EQ(PromptIndex::decode(changed.dump()).version, 2);
}

}  // namespace
}  // namespace velto
