// The unwind table check on the program of fixture/EmptyFrame.cpp, linked as the build links
// every program and linked with lld, and the check's answers on files it cannot read.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "UnwindTables.hpp"

namespace velto::unwind {

// How GoogleTest shows the values in a failure.
void PrintTo(const CodeRange& range, std::ostream* out) {
    *out << std::hex << "0x" << range.start << "..0x" << range.end() << std::dec;
}

void PrintTo(const EmptyFrameInCode& found, std::ostream* out) {
    *out << std::hex << "empty at 0x" << found.address << std::dec << " in ";
    PrintTo(found.code, out);
}

namespace {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error
};

CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The address of the fixture's code part, which it prints.
std::uint64_t codePartOf(const std::string& fixture) {
    const CommandResult printed = run("'" + fixture + "'");
    if (printed.status != 0) throw std::runtime_error(fixture + " failed: " + printed.output);
    return std::stoull(printed.output, nullptr, 16);
}

bool holds(const std::vector<CodeRange>& ranges, CodeRange range) {
    return std::find(ranges.begin(), ranges.end(), range) != ranges.end();
}

// The check itself: status 0 when the file is sound, 1 with the file and address named.
TEST(UnwindTables, TheBuildsLinkerLeavesNoEmptyFrameInCode) {
    const std::string fixture = VELTO_UNWIND_FIXTURE;
    const std::uint64_t code = codePartOf(fixture);
    const std::vector<CodeRange> ranges = readFrameRanges(fixture);
    EXPECT_TRUE(holds(ranges, {code, 2})) << "the nop and ret of the code part";
    EXPECT_FALSE(holds(ranges, {code, 0}));
    EXPECT_EQ(emptyFramesInCode(ranges), std::vector<EmptyFrameInCode>{});

    const CommandResult check = run(std::string("'") + VELTO_CHECK_UNWIND_TABLES + "' '" + fixture + "'");
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST(UnwindTables, FindsTheEmptyFrameLldKeepsInCode) {
#ifndef VELTO_UNWIND_FIXTURE_LLD
    // The fault is shown with the linker that makes it: without it the check goes unproven.
    FAIL() << "lld is not installed (scripts/setup installs it)";
#else
    const std::string fixture = VELTO_UNWIND_FIXTURE_LLD;
    const std::uint64_t code = codePartOf(fixture);
    const std::vector<CodeRange> ranges = readFrameRanges(fixture);
    EXPECT_TRUE(holds(ranges, {code, 2}));
    EXPECT_TRUE(holds(ranges, {code, 0}));
    EXPECT_EQ(emptyFramesInCode(ranges), (std::vector<EmptyFrameInCode>{{code, {code, 2}}}));

    // Among sound files, the faulty one fails the run, named with the address.
    const CommandResult check = run(std::string("'") + VELTO_CHECK_UNWIND_TABLES + "' '" + VELTO_UNWIND_FIXTURE + "' '" +
                          fixture + "' '" + VELTO_CHECK_UNWIND_TABLES + "'");
    EXPECT_EQ(check.status, 1) << check.output;
    char address[32];
    std::snprintf(address, sizeof address, "%#llx", static_cast<unsigned long long>(code));
    EXPECT_NE(check.output.find(fixture + ": an empty FDE at " + address + " "), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find(std::string(VELTO_UNWIND_FIXTURE) + ":"), std::string::npos) << check.output;
#endif
}

TEST(UnwindTables, AnEmptyFrameCountsOnlyWhereOtherCodeIs) {
    struct Case {
        const char* name;
        std::vector<CodeRange> ranges;
        std::vector<EmptyFrameInCode> expected;
    };
    const std::vector<Case> cases = {
        {"at the start of another", {{0x100, 0x20}, {0x120, 0}, {0x120, 0x10}}, {{0x120, {0x120, 0x10}}}},
        {"listed before it", {{0x120, 0}, {0x120, 0x10}}, {{0x120, {0x120, 0x10}}}},
        {"inside another", {{0x100, 0x20}, {0x110, 0}}, {{0x110, {0x100, 0x20}}}},
        {"at the end of another", {{0x100, 0x20}, {0x120, 0}}, {}},
        {"before all code", {{0x80, 0}, {0x100, 0x20}}, {}},
        {"two empty ones, no code", {{0x120, 0}, {0x120, 0}}, {}},
        {"twice in code, said once", {{0x120, 0}, {0x120, 0}, {0x120, 0x10}}, {{0x120, {0x120, 0x10}}}},
        {"inside a long one that a short one follows",
         {{0x100, 0x100}, {0x110, 0x10}, {0x180, 0}},
         {{0x180, {0x100, 0x100}}}},
        {"none empty", {{0x100, 0x20}, {0x120, 0x10}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emptyFramesInCode(c.ranges), c.expected) << c.name;
    }
}

class UnreadableFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velto-unwind-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        std::ifstream in(VELTO_UNWIND_FIXTURE, std::ios::binary);
        fixture_.assign(std::istreambuf_iterator<char>(in), {});
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& name, const std::string& bytes) const {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path folder_;
    std::string fixture_;
};

// A file that cannot be read is an error naming it, never a file without faults.
TEST_F(UnreadableFiles, AreErrorsNamingTheFile) {
    ASSERT_GT(fixture_.size(), 4096u);
    std::string narrow = fixture_;
    narrow[4] = 1;  // ELFCLASS32
    std::string bigEndian = fixture_;
    bigEndian[5] = 2;  // ELFDATA2MSB
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {folder_ / "missing", "No such file"},
        {folder_, "not a regular file"},
        {write("text", "#!/bin/sh\nexit 0\n"), "not an ELF file"},
        {write("header-cut", fixture_.substr(0, 40)), "beyond the end"},
        {write("sections-cut", fixture_.substr(0, fixture_.size() / 2)), "beyond the end"},
        {write("32-bit", narrow), "not a 64-bit little-endian ELF file"},
        {write("big-endian", bigEndian), "not a 64-bit little-endian ELF file"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            readFrameRanges(path);
            ADD_FAILURE() << path << " was read";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(path.string() + ": ")) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
    }
}

// A record whose length runs past .eh_frame (the section copied out, its first length
// made larger than the section, and copied back) is an error, as is a pointer to no CIE.
TEST_F(UnreadableFiles, AMalformedFrameSectionIsAnError) {
    const fs::path original = write("original", fixture_);
    const fs::path section = folder_ / "eh_frame";
    ASSERT_EQ(run("objcopy -O binary --only-section=.eh_frame '" + original.string() + "' '" + section.string() + "'")
                  .status,
              0);
    std::string bytes;
    {
        std::ifstream in(section, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 64u);
    // The first record is a CIE; the second an FDE whose CIE pointer follows its length.
    const auto length = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    const std::size_t fde = 4 + length(0);
    ASSERT_LT(fde + 8, bytes.size());

    std::string tooLong = bytes;
    tooLong.replace(0, 4, std::string("\xf0\xff\xff\x7f", 4));
    std::string noCie = bytes;
    noCie.replace(fde + 4, 4, std::string("\x04\x00\x00\x00", 4));  // a pointer to the FDE itself
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"too-long", tooLong},
        {"no-cie", noCie},
    };
    for (const auto& [name, content] : cases) {
        const fs::path replacement = write(name + ".section", content);
        const fs::path damaged = folder_ / name;
        ASSERT_EQ(run("objcopy --update-section .eh_frame='" + replacement.string() + "' '" + original.string() +
                      "' '" + damaged.string() + "'")
                      .status,
                  0)
            << name;
        EXPECT_THROW(readFrameRanges(damaged), std::runtime_error) << name;
    }
}

}  // namespace
}  // namespace velto::unwind
