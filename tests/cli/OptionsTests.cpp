// The option helpers on a parser of their own: strict numbers, last value wins, lists collect.

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "cli/CommandErrors.hpp"
#include "cli/Options.hpp"

namespace velto::cli {
namespace {

// Parses `arguments` (without the program name) into `app`, as the tool does.
void parse(CLI::App& app, const std::vector<std::string>& arguments) {
    // The subcommand that parseCommandLine reports through `command` is ignored here, since these
    // tests add only options to the app.
    const CLI::App* command = nullptr;
    parseCommandLine(app, arguments, command);
}

// Returns the ValidationError message, or "(accepted)" when parsing succeeds; any other exception
// escapes and fails the test, so a helper that throws a different error type cannot pass as a
// rejection.
std::string rejection(const std::vector<std::string>& arguments, CLI::App& app) {
    try {
        parse(app, arguments);
    } catch (const ValidationError& error) {
        return error.what();
    }
    return "(accepted)";
}

// The table pins the accepted range exactly: both int64 extremes parse, and a leading zero stays
// decimal, so "010" is 10 and not 8.
TEST(IntegerOption, DecimalDigitsWithAnOptionalSign) {
    struct Case {
        std::string text;
        std::int64_t value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"42", 42},
        {"010", 10},  // decimal, not octal
        {"+5", 5},
        {"-3", -3},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
    };
    // Each case gets a fresh app and options because addProviderOptions binds the parser to this
    // `options` object, and a shared parser would carry values between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CLI::App app;
        ProviderOptions options;
        addProviderOptions(app, options);
        parse(app, {"--max-tokens", c.text});
        // ASSERT rather than EXPECT, so an empty optional ends the case before the dereference
        // below.
        ASSERT_TRUE(options.maxTokens.has_value());
        EXPECT_EQ(*options.maxTokens, c.value);
    }
}

// Hex, exponent, padding, empty text, a lone sign, a suffix, one step past either int64 limit and
// a non-ASCII digit must all be refused. The message quotes the text as typed and names the option
// with its value placeholder.
TEST(IntegerOption, AnythingElseIsRejectedWithTheValueAndTheOption) {
    for (const std::string text : {"0x10", "0X10", "1e3", "1.0", " 5", "5 ", "", "+", "-", "5k",
                                   "9223372036854775808", "-9223372036854775809", "99999999999999999999",
                                   "\xd9\xa5" /* ARABIC-INDIC DIGIT FIVE */}) {
        SCOPED_TRACE(text);
        CLI::App app;
        ProviderOptions options;
        addProviderOptions(app, options);
        EXPECT_EQ(rejection({"--max-tokens", text}, app),
                  "The value '" + text + "' is invalid for '--max-tokens <max-tokens>'");
    }
}

// Unlike the integer option, this one takes exponents, a leading dot and hex floats. EXPECT_EQ
// compares exactly, so the conversion must produce the same double the literal denotes.
TEST(NumberOption, TheWholeTextAsADouble) {
    struct Case {
        std::string text;
        double value;
    };
    const std::vector<Case> cases = {
        {"0.7", 0.7}, {"-1", -1.0}, {"+2.5", 2.5}, {"1e3", 1000.0}, {".5", 0.5}, {"0x1p4", 16.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CLI::App app;
        ProviderOptions options;
        addProviderOptions(app, options);
        parse(app, {"--temperature", c.text});
        ASSERT_TRUE(options.temperature.has_value());
        EXPECT_EQ(*options.temperature, c.value);
    }
    CLI::App app;
    ProviderOptions options;
    addProviderOptions(app, options);
    // NaN never compares equal to itself, so it is checked with isnan outside the table; value()
    // throws if nothing was stored, which also fails the test.
    parse(app, {"--temperature", "nan"});
    EXPECT_TRUE(std::isnan(options.temperature.value()));
}

// The whole text must convert: trailing characters, padding, a comma decimal separator, an empty
// string and a bare exponent are each refused.
TEST(NumberOption, PartialOrPaddedTextIsRejected) {
    for (const std::string text : {"abc", " 1", "1 ", "1,5", "", "1.5x", "0.5.1", "e3"}) {
        SCOPED_TRACE(text);
        CLI::App app;
        ProviderOptions options;
        addProviderOptions(app, options);
        EXPECT_EQ(rejection({"--temperature", text}, app),
                  "The value '" + text + "' is invalid for '--temperature <temperature>'");
    }
}

TEST(SingleValueOptions, AbsentUnlessGivenEmptyWhenGivenEmptyAndTheLastOneWins) {
    {
        CLI::App app;
        WorkspaceOptions workspace;
        ProviderOptions provider;
        addWorkspaceOptions(app, workspace);
        addProviderOptions(app, provider);
        // With no arguments, every optional stays disengaged, so absence is distinguishable from
        // an empty value.
        parse(app, {});
        EXPECT_FALSE(workspace.workspace);
        EXPECT_FALSE(provider.provider || provider.apiKey || provider.model || provider.baseURL ||
                     provider.temperature || provider.maxTokens);
    }
    {
        CLI::App app;
        WorkspaceOptions workspace;
        addWorkspaceOptions(app, workspace);
        // A separate empty word still engages the optional, with "" as its value.
        parse(app, {"--workspace", ""});
        EXPECT_EQ(workspace.workspace, std::optional<std::string>(""));
    }
    {
        // An attached empty value is the value: the next word stays a word of its own.
        CLI::App app;
        WorkspaceOptions workspace;
        OutputOptions output;
        addWorkspaceOptions(app, workspace);
        addOutputOptions(app, output);
        parse(app, {"--workspace=", "--json"});
        EXPECT_EQ(workspace.workspace, std::optional<std::string>(""));
        EXPECT_TRUE(output.json);
    }
    {
        CLI::App app;
        WorkspaceOptions workspace;
        ProviderOptions provider;
        addWorkspaceOptions(app, workspace);
        addProviderOptions(app, provider);
        // "oops" is given first and "7" later. The parse must still succeed, which holds only if
        // values overwritten by a later one are never converted; converting each occurrence would
        // throw here.
        parse(app, {"--workspace", "a", "--max-tokens", "oops", "--workspace", " b ", "--max-tokens", "7",
                    "--temperature", "-1"});
        EXPECT_EQ(workspace.workspace, std::optional<std::string>(" b "));  // as typed, not trimmed
        EXPECT_EQ(provider.maxTokens, std::optional<std::int64_t>(7));   // only the last value is converted
        EXPECT_EQ(provider.temperature, std::optional<double>(-1.0));    // a negative number is a value
    }
}

// Presence is enforced but content is not: the empty string replaces the "unset" starting value.
TEST(RequiredTextOption, MustBeGivenButMayBeEmpty) {
    CLI::App app;
    std::string mode = "unset";
    addRequiredTextOption(app, "--mode", mode, "Pulse mode (required)");
    parse(app, {"--mode", ""});
    EXPECT_EQ(mode, "");

    CLI::App missing;
    std::string other;
    addRequiredTextOption(missing, "--mode", other, "Pulse mode (required)");
    // A missing required option raises CLI::RequiredError, which `parse` does not catch, so it
    // reaches the test unchanged.
    EXPECT_THROW(parse(missing, {}), CLI::RequiredError);
}

// Values run until the next registered option. Here "--json" ends the first run, and "-i" and
// "--input" each start a new run that appends. Unregistered dash words such as "-5" and "-x" are
// taken as items, as is the trailing empty word.
TEST(ListOption, TakesValuesUpToTheNextOptionAndCollectsRepeats) {
    CLI::App app;
    std::vector<std::string> inputs;
    OutputOptions output;
    addListOption(app, "--input,-i", inputs, "Input values as key=value pairs");
    addOutputOptions(app, output);
    parse(app, {"--input", "a=1", "b=2", "--json", "-i", "a=3", "--input", "run", "-5", "a=-x", "-x", "[c,d]", ""});
    EXPECT_EQ(inputs, (std::vector<std::string>{"a=1", "b=2", "a=3", "run", "-5", "a=-x", "-x", "[c,d]", ""}));
    EXPECT_TRUE(output.json);
    EXPECT_FALSE(output.pretty);
}

// No item is split or parsed: commas, brackets, braces, "%%" and the empty string each arrive as
// one element in order.
TEST(ListOption, EveryWordIsOneItemAsTyped) {
    for (const std::vector<std::string>& items : std::vector<std::vector<std::string>>{
             {"{}"}, {"[]"}, {"[a,b]"}, {"a,b"}, {"[]", "x"}, {"{}", "%%"}, {"{}", ""}, {"["}}) {
        SCOPED_TRACE(::testing::PrintToString(items));
        CLI::App app;
        std::vector<std::string> tags;
        addListOption(app, "--tag", tags, "Tags");
        std::vector<std::string> arguments = {"--tag"};
        arguments.insert(arguments.end(), items.begin(), items.end());
        parse(app, arguments);
        EXPECT_EQ(tags, items);
    }
}

// A repeated flag is accepted and only sets it on; the flag that was not given stays off.
TEST(Flag, OffUnlessGivenAndNeverFalseByValue) {
    CLI::App app;
    OutputOptions output;
    addOutputOptions(app, output);
    parse(app, {"--pretty", "--pretty"});
    EXPECT_TRUE(output.pretty);
    EXPECT_FALSE(output.json);

    CLI::App refused;
    OutputOptions other;
    addOutputOptions(refused, other);
    // A flag given an explicit value is refused as a parse error rather than read as false.
    EXPECT_THROW(parse(refused, {"--json=false"}), CLI::ParseError);
}

}  // namespace
}  // namespace velto::cli
