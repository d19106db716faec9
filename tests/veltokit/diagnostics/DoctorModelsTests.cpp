/*
 * Checks the doctor report records and their JSON form. DoctorCheckStatus reads only its three
 * exact lowercase words and writes them back. A sample report is encoded with sorted keys and
 * escaped slashes at every level, then decoded back to an equal value. It is also edited member by
 * member to show which missing, null or mistyped members are rejected and which are read as absent
 * or ignored. hasFailingChecks and record equality are tested separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veltokit/diagnostics/DiagnosticsCodec.hpp"
#include "veltokit/diagnostics/DoctorModels.hpp"

namespace velto {
namespace {

// Holds one check of each status, with details absent, filled and empty, and no support pack path,
// so each encoding branch is exercised.
DoctorReport sampleReport() {
    DoctorReport report;
    report.ok = false;
    report.summary = {1, 1, 1};
    report.workspace = {"/tmp/w", true, 2};
    report.provider = {"openai", "openai", "default", "gpt-4o-mini", "https://api.openai.com"};
    report.checks = {
        {"workspace_exists", DoctorCheckStatus::pass, "Workspace is accessible.", std::nullopt},
        {"index_coverage", DoctorCheckStatus::warn, "Index paths diverge from workspace files.",
         DoctorDetails{{"missing_in_index", "b.velto.md"}, {"extra_in_index", "a/x.velto.md"}}},
        {"prompt_parse", DoctorCheckStatus::fail, "One or more promptfiles failed to parse.", DoctorDetails{}},
    };
    report.suggestedActions = {"velto reindex --workspace \"/tmp/w\""};
    return report;
}

TEST(DoctorCheckStatus, AcceptsExactlyTheThreeLowerCaseWords) {
    EXPECT_EQ(doctorCheckStatusFromRawValue("pass"), DoctorCheckStatus::pass);
    EXPECT_EQ(doctorCheckStatusFromRawValue("warn"), DoctorCheckStatus::warn);
    EXPECT_EQ(doctorCheckStatusFromRawValue("fail"), DoctorCheckStatus::fail);
    // Case changes, surrounding spaces, the empty string and near-synonyms all yield nullopt.
    for (const char* other : {"PASS", "Pass", " pass", "pass ", "", "ok", "warning", "error"}) {
        EXPECT_EQ(doctorCheckStatusFromRawValue(other), std::nullopt) << other;
    }
    EXPECT_EQ(rawValue(DoctorCheckStatus::pass), "pass");
    EXPECT_EQ(rawValue(DoctorCheckStatus::warn), "warn");
    EXPECT_EQ(rawValue(DoctorCheckStatus::fail), "fail");
}

TEST(DoctorReportJson, WritesFixedKeysSortedAtEveryLevel) {
    const DoctorReport report = sampleReport();
    // Keys come out sorted at every level and "/" is written as "\/". An absent details member is
    // left out, while empty details is written as {}. An absent support_pack_path is not written
    // at all.
    EXPECT_EQ(json::write(json::toJson(report)),
              R"({"checks":[)"
              R"({"id":"workspace_exists","message":"Workspace is accessible.","status":"pass"},)"
              R"({"details":{"extra_in_index":"a\/x.velto.md","missing_in_index":"b.velto.md"},"id":"index_coverage",)"
              R"("message":"Index paths diverge from workspace files.","status":"warn"},)"
              R"({"details":{},"id":"prompt_parse","message":"One or more promptfiles failed to parse.","status":"fail"}],)"
              R"("ok":false,)"
              R"("provider":{"base_url":"https:\/\/api.openai.com","model":"gpt-4o-mini","requested":"openai",)"
              R"("resolved":"openai","source":"default"},)"
              R"("suggested_actions":["velto reindex --workspace \"\/tmp\/w\""],)"
              R"("summary":{"fail":1,"pass":1,"warn":1},)"
              R"("workspace":{"exists":true,"path":"\/tmp\/w","promptfile_count":2}})");

    DoctorReport withPack = report;
    withPack.supportPackPath = "/tmp/w/cache/support/p.json";
    const std::string text = json::write(json::toJson(withPack));
    // Once set, support_pack_path sorts between summary and workspace; the two searched fragments
    // pin its place.
    EXPECT_NE(text.find(R"("suggested_actions":["velto reindex --workspace \"\/tmp\/w\""],"summary")"),
              std::string::npos);
    EXPECT_NE(text.find(R"("summary":{"fail":1,"pass":1,"warn":1},"support_pack_path":"\/tmp\/w\/cache\/support\/p.json","workspace")"),
              std::string::npos);
}

TEST(DoctorReportJson, RoundTripsAndKeepsAbsentApartFromEmpty) {
    DoctorReport report = sampleReport();
    EXPECT_EQ(json::fromJson<DoctorReport>(json::parse(json::write(json::toJson(report)))), report);
    report.supportPackPath = "/p/support-pack.json";
    // The pretty style must parse back to the same report as the compact one.
    EXPECT_EQ(json::fromJson<DoctorReport>(json::parse(json::write(json::toJson(report), json::Style::pretty))),
              report);

    // Decoding straight from the Json value keeps the difference: check 0 had no details and stays
    // nullopt, while check 2 had an empty object and stays empty.
    const auto decoded = json::fromJson<DoctorReport>(json::toJson(report));
    EXPECT_EQ(decoded.checks[0].details, std::nullopt);
    EXPECT_EQ(decoded.checks[2].details, DoctorDetails{});
}

TEST(DoctorReportJson, ReadsMissingOrNullOptionalsAsAbsentAndIgnoresUnknownMembers) {
    json::Json document = json::toJson(sampleReport());
    // A null optional reads as absent and an unknown member, at top level or inside a check, is
    // skipped, so the result equals the untouched sample.
    document["support_pack_path"] = nullptr;
    document["extra"] = 42;
    document["checks"][0]["details"] = nullptr;
    document["checks"][0]["note"] = "ignored";
    const DoctorReport decoded = json::fromJson<DoctorReport>(document);
    EXPECT_EQ(decoded.supportPackPath, std::nullopt);
    EXPECT_EQ(decoded.checks[0].details, std::nullopt);
    EXPECT_EQ(decoded, sampleReport());
    // "\/" and "/" read alike.
    const auto check = json::fromJson<DoctorCheckResult>(
        json::parse(R"({"id":"a","status":"warn","message":"x\/y","details":{"p":"a\/b"}})"));
    EXPECT_EQ(check.message, "x/y");
    EXPECT_EQ(check.details, (DoctorDetails{{"p", "a/b"}}));
}

TEST(DoctorReportJson, RejectsMissingOrMistypedMembers) {
    const std::string good = json::write(json::toJson(sampleReport()));
    struct Case {
        const char* what;
        const char* pointer;  // member to change
        json::Json replacement;
        bool remove;
    };
    // Each case edits one member of a valid encoding, found by JSON pointer, either removing it or
    // replacing its value; removal is used only on object members.
    const std::vector<Case> cases = {
        {"no ok", "/ok", nullptr, true},
        {"null ok", "/ok", nullptr, false},
        {"ok as text", "/ok", "true", false},
        {"status upper case", "/checks/0/status", "PASS", false},
        {"unknown status", "/checks/0/status", "error", false},
        {"detail not text", "/checks/1/details/missing_in_index", 3, false},
        {"details not an object", "/checks/1/details", json::Json::array(), false},
        {"summary count fractional", "/summary/fail", 1.5, false},
        {"summary count as text", "/summary/pass", "1", false},
        {"summary missing warn", "/summary/warn", nullptr, true},
        {"no promptfile_count", "/workspace/promptfile_count", nullptr, true},
        {"no base_url", "/provider/base_url", nullptr, true},
        {"action not text", "/suggested_actions/0", false, false},
        {"no checks", "/checks", nullptr, true},
        {"support pack path not text", "/support_pack_path", 1, false},
    };
    for (const Case& c : cases) {
        json::Json document = json::parse(good);
        const json::Json::json_pointer pointer(c.pointer);
        if (c.remove) {
            // parent_pointer addresses the enclosing object and back() gives the last key, so
            // erase drops just that member.
            document[pointer.parent_pointer()].erase(pointer.back());
        } else {
            document[pointer] = c.replacement;
        }
        // Required members may be neither missing nor null, counts must be whole numbers, and
        // texts and statuses must have the right type and spelling; each breach throws
        // DecodeError.
        EXPECT_THROW(json::fromJson<DoctorReport>(document), json::DecodeError) << c.what;
    }
}

TEST(DoctorReport, HasFailingChecksReadsTheSummaryOnly) {
    DoctorReport report;
    report.ok = true;
    // ok is true and the only check passes, yet a nonzero summary count makes it report failure;
    // the second case has ok false and a failing check, but its summary yields false.
    report.summary = {5, 0, 1};
    report.checks = {{"a", DoctorCheckStatus::pass, "m", std::nullopt}};
    EXPECT_TRUE(report.hasFailingChecks());

    report.ok = false;
    report.summary = {0, 7, 0};
    report.checks = {{"a", DoctorCheckStatus::fail, "m", std::nullopt}};
    EXPECT_FALSE(report.hasFailingChecks());
}

TEST(DoctorRecords, CompareEveryField) {
    DoctorCheckResult a{"id", DoctorCheckStatus::warn, "m", DoctorDetails{{"k", "v"}}};
    DoctorCheckResult b = a;
    EXPECT_EQ(a, b);
    b.details = std::nullopt;
    EXPECT_NE(a, b);
    // An empty details map is not equal to absent details, so equality compares the optional
    // itself and not just its contents.
    b.details = DoctorDetails{};
    EXPECT_NE(a, b);

    DoctorRequest r1;
    r1.environment = {{"VELTO_PROVIDER", "auto"}};
    DoctorRequest r2 = r1;
    EXPECT_EQ(r1, r2);
    // probeProvider takes part in DoctorRequest equality along with environment.
    r2.probeProvider = true;
    EXPECT_NE(r1, r2);
}

}  // namespace
}  // namespace velto
