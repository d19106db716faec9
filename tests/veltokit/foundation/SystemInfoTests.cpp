/*
 * Compares systeminfo with uname(2) for the machine architecture and the kernel part of the OS
 * version text, and checks the helpers osReleaseName and composeOperatingSystemVersion on fixed
 * inputs, so parsing is tested without depending on the host's os-release file.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "veltokit/foundation/SystemInfo.hpp"

namespace velto {
namespace {

TEST(SystemInfo, ArchitectureIsTheKernelsMachineName) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(systeminfo::machineArchitecture(), names.machine);
}

TEST(SystemInfo, OperatingSystemTextEndsWithTheKernelRelease) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    const std::string kernel = std::string(names.sysname) + " " + names.release;
    const std::string text = systeminfo::operatingSystemVersion();
    ASSERT_GE(text.size(), kernel.size());
    // Only the suffix is checked because a distribution name may precede the kernel, joined by ";
    // " as the compose test shows.
    EXPECT_EQ(text.substr(text.size() - kernel.size()), kernel);
}

TEST(SystemInfo, ReadsTheNameFromOsRelease) {
    struct Case {
        const char* content;
        std::optional<std::string> expected;
    };
    // PRETTY_NAME wins over NAME, quotes of either kind are stripped with backslash escapes
    // undone, an empty PRETTY_NAME falls back to NAME, and a text with neither gives nullopt.
    for (const Case& c : std::initializer_list<Case>{
             {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
              "Debian GNU/Linux 12 (bookworm)"},
             {"# comment\nPRETTY_NAME='Alpine Linux v3.19'\n", "Alpine Linux v3.19"},
             {"PRETTY_NAME=Plain\n", "Plain"},
             {"PRETTY_NAME=\"Say \\\"hi\\\" \\$HOME\"", "Say \"hi\" $HOME"},
             {"NAME=Fedora\nPRETTY_NAME=\"\"\n", "Fedora"},
             {"ID=x\n", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(systeminfo::osReleaseName(c.content), c.expected) << c.content;
    }
}

TEST(SystemInfo, ComposesWhateverIsKnown) {
    EXPECT_EQ(systeminfo::composeOperatingSystemVersion("Debian GNU/Linux 12 (bookworm)", "Linux 6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64");
    EXPECT_EQ(systeminfo::composeOperatingSystemVersion(std::nullopt, "Linux 6.1.0"), "Linux 6.1.0");
    EXPECT_EQ(systeminfo::composeOperatingSystemVersion("Debian", std::nullopt), "Debian");
    // With nothing known the result is the literal unknown, not an empty string.
    EXPECT_EQ(systeminfo::composeOperatingSystemVersion(std::nullopt, std::nullopt), "unknown");
}

}  // namespace
}  // namespace velto
