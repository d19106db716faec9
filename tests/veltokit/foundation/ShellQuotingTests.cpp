#include <gtest/gtest.h>

#include <string>

#include "support/VeltoProcess.hpp"
#include "veltokit/foundation/ShellQuoting.hpp"

namespace velto {
namespace {

TEST(ShellQuoting, EscapesOnlyWhatKeepsAMeaningInsideDoubleQuotes) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"/home/a b/Velto", R"("/home/a b/Velto")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {"$(touch x)`id`", R"("\$(touch x)\`id\`")"},
        {R"(ends\)", R"("ends\\")"},
        {"it's ~ * ? ! & ; |", R"("it's ~ * ? ! & ; |")"},
        {"caf\xC3\xA9\n2", "\"caf\xC3\xA9\n2\""},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::doubleQuoted(c.text), c.quoted) << c.text;
}

TEST(ShellQuoting, AShellReadsTheQuotedTextBackUnchanged) {
    const std::string text = "a $HOME \"b\" `echo c` $(echo d) \\ e\\";
    const auto result = testing::runProcess("/bin/sh", {"-c", "printf %s " + shell::doubleQuoted(text)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, text);
}

}  // namespace
}  // namespace velto
