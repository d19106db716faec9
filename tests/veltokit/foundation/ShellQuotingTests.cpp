/*
 * Checks the quoting helpers in shell::, both against exact expected strings and by handing the
 * result to a real /bin/sh or /bin/bash and comparing what printf %s prints back. doubleQuoted
 * backslash-escapes only the characters that keep a meaning inside double quotes, singleQuoted
 * closes, escapes and reopens around each single quote, and word leaves text bare only when all
 * its characters are literal and otherwise single-quotes it. The process tests use
 * testing::runProcess, which returns exit status, standard output and standard error.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"
#include "veltokit/foundation/ShellQuoting.hpp"

namespace velto {
namespace {

TEST(ShellQuoting, EscapesOnlyWhatKeepsAMeaningInsideDoubleQuotes) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // Per these cases, a single quote, ~ * ? ! & ; | and a newline pass through unescaped, while
    // the double quote, $, backtick and backslash each gain a backslash; the empty text still
    // becomes a pair of quotes.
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
    // Ends in a lone backslash, which would escape the closing quote if doubleQuoted left it
    // alone.
    const std::string text = "a $HOME \"b\" `echo c` $(echo d) \\ e\\";
    // printf %s prints its argument without reading escapes or adding a newline, so out must equal
    // text byte for byte.
    const auto result = testing::runProcess("/bin/sh", {"-c", "printf %s " + shell::doubleQuoted(text)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, text);
}

TEST(ShellQuoting, SingleQuotesWriteAQuoteInsideAsCloseEscapeReopen) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // Only the single quote needs work, written as close, backslash-quote, reopen; $, backslash
    // and backtick stay literal inside single quotes.
    const Case cases[] = {
        {"", "''"},
        {"/home/a b/Velto", "'/home/a b/Velto'"},
        {"it's", R"('it'\''s')"},
        {"'", R"(''\''')"},
        {R"($HOME "q" `id` \ !x)", R"('$HOME "q" `id` \ !x')"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::singleQuoted(c.text), c.quoted) << c.text;
}

TEST(ShellQuoting, AWordStaysBareOnlyWhenEveryCharacterIsLiteral) {
    struct Case {
        std::string text;
        std::string word;
    };
    // Characters such as - . _ + , : @ % keep a word bare; empty text, a space, a quote, ~, !, $
    // or a tab forces single quotes.
    const Case cases[] = {
        {"velto", "velto"},
        {"/usr/local/bin/velto-2.0_x+y,z:a@b%c", "/usr/local/bin/velto-2.0_x+y,z:a@b%c"},
        {"", "''"},
        {"/opt/My Apps/velto", "'/opt/My Apps/velto'"},
        {"/home/it's/velto", R"('/home/it'\''s/velto')"},
        {"~/bin/velto", "'~/bin/velto'"},
        {"/tmp/Wow!/velto", "'/tmp/Wow!/velto'"},
        {"/tmp/$x/velto", "'/tmp/$x/velto'"},
        {"/tmp/tab\tname", "'/tmp/tab\tname'"},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::word(c.text), c.word) << c.text;
}

// A text with everything sh or bash could expand, history expansion included.
const std::string awkwardText = R"(a!x !! !-1 ^a^b $HOME "b" `echo c` $(echo d) 'e' '' \ *?~ end\)";

TEST(ShellQuoting, EveryShellReadsTheSingleQuotedTextBackUnchanged) {
    for (const char* shellProgram : {"/bin/sh", "/bin/bash"}) {
        const auto result = testing::runProcess(shellProgram, {"-c", "printf %s " + shell::singleQuoted(awkwardText)});
        // err is appended so the shell's complaint shows in the failure message.
        EXPECT_EQ(result.exitStatus, 0) << shellProgram << result.err;
        EXPECT_EQ(result.out, awkwardText) << shellProgram;
    }
}

TEST(ShellQuoting, AnInteractiveBashExpandsNoHistoryInSingleQuotes) {
    // History expansion works on the lines an interactive shell reads, so the line comes on
    // standard input; the history file stays in a folder of the test's own.
    testing::TempDir home;
    testing::ProcessOptions options;
    // HOME and HISTFILE point into the temporary folder so the interactive shell neither reads nor
    // writes the user's history.
    options.environment = {{"HOME", home.path().string()}, {"HISTFILE", (home.path() / "history").string()}};
    const auto interactive = [&](const std::string& line) {
        // echo earlier runs first so the history is not empty; its output comes before the tested
        // line's output, hence the expected prefix below.
        options.standardInput = "echo earlier\n" + line + "\n";
        return testing::runProcess("/bin/bash", {"--norc", "--noprofile", "-i"}, options);
    };

    // The fault single quotes avoid: inside double quotes a "!" still expands.
    const auto doubled = interactive("printf %s " + shell::doubleQuoted("a!x"));
    // bash reports the failed history lookup on standard error.
    EXPECT_NE(doubled.err.find("!x: event not found"), std::string::npos) << doubled.err;

    const auto result = interactive("printf %s " + shell::singleQuoted(awkwardText));
    EXPECT_EQ(result.out, "earlier\n" + awkwardText) << result.err;
}

}  // namespace
}  // namespace velto
