/*
 * Checks how GitHub JSON replies decode into GitHubUser, GistSummary lists and GistResponse
 * records, and how CreateGistRequest encodes. The decoders are strict: required members must be
 * present and of the exact JSON type, null optional members read as absent, unknown keys are
 * ignored, and one bad entry makes a whole list throw json::DecodeError. The gist naming helpers
 * rely on files keeping the reply's document order, which the later tests pin down, including
 * duplicate keys.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/model/sharing/CreateGistRequest.hpp"
#include "app/model/sharing/GistResponse.hpp"
#include "app/model/sharing/GistSummary.hpp"
#include "app/model/sharing/GitHubUser.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::app {
namespace {

using json::DecodeError;

// One gist list entry with the required members and `extra` spliced in.
std::string gistList(const std::string& extra) {
    // With an empty extra the entry holds only the two required members,
    // {"id":"g1","public":false}, wrapped in a one-element array.
    return R"([{"id":"g1","public":false)" + (extra.empty() ? std::string() : "," + extra) + "}]";
}

// Decodes a one-entry list. If it comes back empty, the expectation fails and a default
// GistSummary is returned so the caller can keep asserting.
GistSummary onlyGist(const std::string& extra) {
    const std::vector<GistSummary> list = decodeGistList(gistList(extra));
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? GistSummary{} : list.front();
}

TEST(GitHubUserDecoding, RequiresLoginAndIdAndReadsTheRestAsOptional) {
    // The unknown plan member is ignored, and avatar_url and name fill the optional fields.
    EXPECT_EQ(decodeGitHubUser(R"({"login":"octo","id":583231,"avatar_url":"https://a/1","name":"Octo Cat","plan":{}})"),
              (GitHubUser{"octo", 583231, "https://a/1", "Octo Cat"}));
    EXPECT_EQ(decodeGitHubUser(R"({"login":"octo","id":1})"), (GitHubUser{"octo", 1, std::nullopt, std::nullopt}));
    EXPECT_EQ(decodeGitHubUser(R"({"login":"octo","id":1,"avatar_url":null,"name":null})"),
              (GitHubUser{"octo", 1, std::nullopt, std::nullopt}));

    // A missing or null login or id is a decode error.
    for (const char* body : {R"({"id":1})", R"({"login":"octo"})", R"({"login":null,"id":1})"}) {
        EXPECT_THROW(decodeGitHubUser(body), DecodeError) << body;
    }
    // No coercion between JSON types.
    for (const char* body : {R"({"login":"octo","id":"1"})", R"({"login":"octo","id":true})",
                             R"({"login":"octo","id":1.5})", R"({"login":7,"id":1})",
                             R"({"login":"octo","id":1,"name":false})", R"(["octo"])", "not json"}) {
        EXPECT_THROW(decodeGitHubUser(body), DecodeError) << body;
    }
}

TEST(GistListDecoding, ReadsEveryFieldAndIgnoresUnknownKeys) {
    const auto list = decodeGistList(R"([
        {"id":"aa5a","html_url":"https://gist.github.com/aa5a","description":"Daily notes","public":true,
         "created_at":"2024-03-05T10:20:30Z","owner":{"login":"octo"},"comments":2,
         "files":{"notes.velto.md":{"filename":"notes.velto.md","type":"text/markdown","language":"Markdown",
                                    "raw_url":"https://gist.githubusercontent.com/raw/1","size":120,"truncated":false}}},
        {"id":"bb6b","public":false,"description":null,"created_at":"2024-03-05T12:20:30+02:00"}
    ])");
    ASSERT_EQ(list.size(), 2u);
    const GistSummary& first = list[0];
    EXPECT_EQ(first.id, "aa5a");
    EXPECT_EQ(first.htmlUrl, "https://gist.github.com/aa5a");
    EXPECT_EQ(first.description, "Daily notes");
    EXPECT_TRUE(first.isPublic);
    EXPECT_EQ(first.createdAt, parseInternetDateTime("2024-03-05T10:20:30Z"));
    ASSERT_TRUE(first.files);
    ASSERT_EQ(first.files->size(), 1u);
    EXPECT_EQ(first.files->front().first, "notes.velto.md");
    EXPECT_EQ(first.files->front().second,
              (GistFileInfo{"notes.velto.md", "text/markdown", "Markdown", "https://gist.githubusercontent.com/raw/1", 120}));

    const GistSummary& second = list[1];
    EXPECT_EQ(second.id, "bb6b");
    EXPECT_FALSE(second.isPublic);
    EXPECT_FALSE(second.htmlUrl);
    EXPECT_FALSE(second.description);
    EXPECT_FALSE(second.files);
    // The same instant as the first, written with an offset.
    EXPECT_EQ(second.createdAt, first.createdAt);

    // An empty array decodes to an empty list, not an error.
    EXPECT_TRUE(decodeGistList("[]").empty());
}

TEST(GistListDecoding, OneBadEntryFailsTheWholeList) {
    const std::string good = R"({"id":"ok","public":true})";
    // Each bad entry follows a valid one, so the whole decode must throw even though the first
    // element is fine.
    for (const std::string bad : {
             R"({"id":"x","public":true,"description":42})",
             R"({"id":"x"})",
             R"({"public":true})",
             R"({"id":7,"public":true})",
             R"({"id":"x","public":"true"})",
             R"({"id":"x","public":1})",
             R"({"id":"x","public":true,"files":[]})",
             R"({"id":"x","public":true,"files":{"a.md":null}})",
             R"({"id":"x","public":true,"files":{"a.md":{"size":"12"}}})",
             R"({"id":"x","public":true,"files":{"a.md":{"filename":3}}})",
             // Not an internet date-time: fractional seconds, no zone, a date alone, lower-case
             // designators, out-of-range fields, a number.
             R"({"id":"x","public":true,"created_at":"2024-03-05T10:20:30.123Z"})",
             R"({"id":"x","public":true,"created_at":"2024-03-05T10:20:30"})",
             R"({"id":"x","public":true,"created_at":"2024-03-05"})",
             R"({"id":"x","public":true,"created_at":"2024-03-05t10:20:30z"})",
             R"({"id":"x","public":true,"created_at":"2024-02-30T10:20:30Z"})",
             R"({"id":"x","public":true,"created_at":1709634030})",
             "17",
         }) {
        EXPECT_THROW(decodeGistList("[" + good + "," + bad + "]"), DecodeError) << bad;
    }
    // The top level must be a JSON array; an object, null, or a string that merely contains
    // brackets is rejected.
    for (const char* notAList : {R"({"id":"x","public":true})", "null", "\"[]\""}) {
        EXPECT_THROW(decodeGistList(notAList), DecodeError) << notAList;
    }
}

TEST(GistListDecoding, NullOptionalsReadAsAbsent) {
    const GistSummary gist = onlyGist(
        R"("html_url":null,"description":null,"created_at":null,"files":{"a.md":{"filename":null,"size":null}})");
    EXPECT_FALSE(gist.htmlUrl);
    EXPECT_FALSE(gist.description);
    EXPECT_FALSE(gist.createdAt);
    ASSERT_TRUE(gist.files);
    // A file entry whose members are all null equals a default GistFileInfo, so null and missing
    // cannot be told apart after decoding.
    EXPECT_EQ(gist.files->front().second, GistFileInfo{});
}

TEST(GistSummaryName, FirstFileInTheReplysOrderNamesTheGist) {
    struct Case {
        const char* files;  // the "files" member, or nothing
        const char* filename;
        bool isVelto;
    };
    // filename() takes the first file in document order and prefers its filename member over its
    // key, even when that member is empty; with no files it gives Untitled. isVeltoGist is true
    // when any file's key or filename member ends in .velto.md in any letter case; a bare velto.md
    // or a further suffix does not count.
    for (const Case& c : std::initializer_list<Case>{
             {nullptr, "Untitled", false},
             {R"("files":null)", "Untitled", false},
             {R"("files":{})", "Untitled", false},
             {R"("files":{"a.txt":{}})", "a.txt", false},
             {R"("files":{"a.txt":{"filename":"b.txt"}})", "b.txt", false},
             {R"("files":{"a.txt":{"filename":""}})", "", false},
             {R"("files":{"Prompt.VELTO.MD":{}})", "Prompt.VELTO.MD", true},
             {R"("files":{"notes.md":{"filename":"x.velto.md"}})", "x.velto.md", true},
             {R"("files":{"x.velto.md":{"filename":"notes.md"}})", "notes.md", true},
             {R"("files":{"velto.md":{}})", "velto.md", false},
             {R"("files":{"a.velto.md.txt":{}})", "a.velto.md.txt", false},
             // Document order, not the order of the names: the index file listed first names
             // a tribe gist although a prompt's name sorts before it.
             {R"("files":{"zz-index.md":{},"aa.velto.md":{}})", "zz-index.md", true},
             {R"("files":{"b.md":{"filename":"second"},"a.md":{"filename":"first"}})", "second", false},
         }) {
        const std::string label = c.files ? c.files : "(no files)";
        const GistSummary gist = onlyGist(c.files ? c.files : "");
        EXPECT_EQ(gist.filename(), c.filename) << label;
        EXPECT_EQ(gist.isVeltoGist(), c.isVelto) << label;
    }
}

TEST(GistSummaryName, KeepsTheReplysOrderOfEveryGistsFiles) {
    // The third gist has a duplicate files member, and its second files object repeats the key n.
    const auto list = decodeGistList(R"([
        {"id":"1","public":true,"files":{"c":{},"a":{},"b":{}}},
        {"id":"2","public":true,"files":{"y":{},"x":{}}},
        {"id":"3","public":true,"files":{"q":{}},"files":{"n":{},"m":{"size":1},"n":{"filename":"n2"}}}
    ])");
    ASSERT_EQ(list.size(), 3u);
    std::vector<std::string> names;
    for (const auto& gist : list) {
        for (const auto& [name, info] : *gist.files) names.push_back(name);
    }
    // A later "files" replaces an earlier one; a name repeated keeps its first place.
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b", "y", "x", "n", "m"}));
    // The repeated n keeps its first position but takes the later value, so filename() reads n2.
    EXPECT_EQ(list[2].filename(), "n2");
}

TEST(GistResponseDecoding, KeepsTheCreationTimeAsText) {
    // Unlike the list decoder, created_at stays as raw text here, so fractional seconds or any
    // other string is accepted.
    EXPECT_EQ(decodeGistResponse(R"({"id":"aa5a","html_url":"https://gist.github.com/aa5a","public":false,)"
                                 R"("created_at":"2024-03-05T10:20:30.5Z","files":{}})"),
              (GistResponse{"aa5a", "https://gist.github.com/aa5a", std::nullopt, false, "2024-03-05T10:20:30.5Z"}));
    EXPECT_EQ(decodeGistResponse(R"({"id":"1","html_url":"h","description":"d","public":true,"created_at":"yesterday"})")
                  .description,
              "d");
    // html_url, public and a string created_at are each required.
    for (const char* body : {R"({"id":"1","public":true,"created_at":"t"})",
                             R"({"id":"1","html_url":"h","public":true})",
                             R"({"id":"1","html_url":"h","created_at":"t"})",
                             R"({"id":"1","html_url":"h","public":true,"created_at":5})"}) {
        EXPECT_THROW(decodeGistResponse(body), DecodeError) << body;
    }
}

TEST(CreateGistRequestEncoding, WritesSortedKeysAndLeavesAnAbsentDescriptionOut) {
    // Keys come out sorted whatever the insertion order (files before public, a.velto.md before
    // b.velto.md), slashes are written as \/, and an absent description is left out entirely.
    CreateGistRequest request{std::nullopt, true, {}};
    request.files.emplace("b.velto.md", GistFile{"see https://x/y\n\"q\""});
    request.files.emplace("a.velto.md", GistFile{""});
    EXPECT_EQ(request.encoded(),
              R"({"files":{"a.velto.md":{"content":""},"b.velto.md":{"content":"see https:\/\/x\/y\n\"q\""}},"public":true})");

    // An empty description, unlike an absent one, is written as an empty string.
    request.description = "";
    request.isPublic = false;
    EXPECT_EQ(json::parse(request.encoded()).at("description"), "");
    EXPECT_FALSE(json::parse(request.encoded()).at("public").get<bool>());

    // A lone 0xff byte is not valid UTF-8, so encoding throws EncodeError instead of writing it.
    request.files.emplace("bad", GistFile{"\xff"});
    EXPECT_THROW((void)request.encoded(), json::EncodeError);
}

}  // namespace
}  // namespace velto::app
