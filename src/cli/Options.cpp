/*
 * Wraps CLI11 options so that each value reaches its target through a callback, with "<long-name>"
 * placeholders and a last-wins policy for single values. Before parsing, separateOptionValues
 * rewrites the words so that every value sits right behind its own option name, following the
 * subcommands the words name. parseCommandLine then reverses the words for App::parse. A number
 * that does not convert throws ValidationError from its callback, naming the option.
 */
#include "cli/Options.hpp"

#include <algorithm>
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "veltokit/foundation/Numbers.hpp"

namespace velto::cli {

namespace {

// "--max-tokens" (or "--input,-i") -> "<max-tokens>" (or "<input>").
std::string placeholder(const std::string& names) {
    // Example: "--input,-i" gives longName "--input", start 2, and so "<input>". A name made only
    // of dashes is kept whole.
    std::string longName = names.substr(0, names.find(','));
    auto start = longName.find_first_not_of('-');
    return "<" + (start == std::string::npos ? longName : longName.substr(start)) + ">";
}

std::string longNameOf(const std::string& names) { return names.substr(0, names.find(',')); }

ValidationError invalidValue(const std::string& value, const std::string& name) {
    // Example: "abc" for "--max-tokens" gives "The value 'abc' is invalid for '--max-tokens
    // <max-tokens>'".
    return ValidationError("The value '" + value + "' is invalid for '" + longNameOf(name) + " " +
                           placeholder(name) + "'");
}

// A single-value option whose text goes through `assign`; the last occurrence wins.
CLI::Option* addSingleValue(CLI::App& app, const std::string& name, const std::string& help,
                            std::function<void(const std::string&)> assign) {
    // The callback runs only when the option is given, so an optional target stays empty
    // otherwise. With TakeLast it receives only the last occurrence's value.
    return app.add_option_function<std::string>(name, std::move(assign), help)
        ->type_name(placeholder(name))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

}  // namespace

CLI::Option* addArgument(CLI::App& app, const std::string& name, std::string& target, const std::string& help) {
    return app.add_option(name, target, help)->required();
}

CLI::Option* addTextOption(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                           const std::string& help) {
    return addSingleValue(app, name, help, [&target](const std::string& value) { target = value; });
}

CLI::Option* addRequiredTextOption(CLI::App& app, const std::string& name, std::string& target,
                                   const std::string& help) {
    // required() makes the parse fail when the option is absent; an empty value still counts as
    // given.
    return addSingleValue(app, name, help, [&target](const std::string& value) { target = value; })->required();
}

CLI::Option* addIntegerOption(CLI::App& app, const std::string& name, std::optional<std::int64_t>& target,
                              const std::string& help) {
    return addSingleValue(app, name, help, [&target, name](const std::string& value) {
        // A value that does not convert throws before the assignment, so the target keeps what it
        // held.
        auto number = parseInt64(value);
        if (!number) {
            throw invalidValue(value, name);
        }
        target = *number;
    });
}

CLI::Option* addNumberOption(CLI::App& app, const std::string& name, std::optional<double>& target,
                             const std::string& help) {
    return addSingleValue(app, name, help, [&target, name](const std::string& value) {
        auto number = parseCDouble(value);
        if (!number) {
            throw invalidValue(value, name);
        }
        target = *number;
    });
}

CLI::Option* addListOption(CLI::App& app, const std::string& names, std::vector<std::string>& target,
                           const std::string& help) {
    // One value per occurrence (separateOptionValues() puts the name before each), kept as
    // typed: the words are read from the option itself, because the parser's own reading of
    // a list turns "[a,b]" into two items and "{}" into none.
    auto self = std::make_shared<const CLI::Option*>(nullptr);
    CLI::Option* option = app.add_option(
        names,
        [&target, self](const CLI::results_t&) {
            // results() holds the values of every occurrence, in order and as typed, bypassing the
            // converted results the callback is handed.
            target = (*self)->results();
            return true;
        },
        help);
    *self = option;
    // Takes at least one value per occurrence, and TakeAll keeps every occurrence. The name that
    // separateOptionValues puts before each value makes each word its own item.
    return option->type_name(placeholder(names))
        ->expected(1, CLI::detail::expected_max_vector_size)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* addFlag(CLI::App& app, const std::string& name, bool& target, const std::string& help) {
    // "--json=false" would silently mean the opposite of what is written: refuse it.
    return app.add_flag(name, target, help)->disable_flag_override();
}

void addWorkspaceOptions(CLI::App& app, WorkspaceOptions& options) {
    addTextOption(app, "--workspace", options.workspace, help_text::workspace);
}

void addProviderOptions(CLI::App& app, ProviderOptions& options) {
    addTextOption(app, "--provider", options.provider, help_text::provider);
    addTextOption(app, "--api-key", options.apiKey, help_text::apiKey);
    addTextOption(app, "--model", options.model, help_text::model);
    addTextOption(app, "--base-url", options.baseURL, help_text::baseURL);
    addNumberOption(app, "--temperature", options.temperature, help_text::temperature);
    addIntegerOption(app, "--max-tokens", options.maxTokens, help_text::maxTokens);
}

void addOutputOptions(CLI::App& app, OutputOptions& options) {
    addFlag(app, "--json", options.json, help_text::json);
    addFlag(app, "--pretty", options.pretty, help_text::pretty);
}

namespace {

// A word that is never a value (see Options.hpp).
bool isOptionWord(const CLI::App& command, const std::string& word) {
    std::string name;
    std::string rest;
    // "--" and any long form ("--name", "--name=x") count whether or not the command has the
    // option. A short form counts only when the command has that name, so "-5" stays a value.
    if (word == "--" || CLI::detail::split_long(word, name, rest)) return true;
    return CLI::detail::split_short(word, name, rest) && command.get_option_no_throw("-" + name) != nullptr;
}

const CLI::App* subcommandNamed(const CLI::App& command, const std::string& word) {
    // Looks only among the direct subcommands of `command`; the first with that exact name wins.
    const auto found = command.get_subcommands([&word](const CLI::App* sub) { return sub->get_name() == word; });
    return found.empty() ? nullptr : found.front();
}

// The words with each value of an option right behind a name of that option. A missing
// value is thrown as the parser itself reports one.
std::vector<std::string> separateOptionValues(const CLI::App& root, const std::vector<std::string>& words,
                                              const CLI::App*& command) {
    // Reset to the root and advanced as subcommand names are met. Because it is an out-parameter,
    // the caller keeps it even when this throws.
    command = &root;
    std::vector<std::string> separated;
    separated.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The "--" itself is copied along with everything after it.
        if (word == "--") {  // the rest are arguments, whatever they look like
            separated.insert(separated.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
            break;
        }
        std::string name;
        std::string attached;
        bool hasAttached = false;
        if (CLI::detail::split_long(word, name, attached)) {
            name = "--" + name;
            // "--model=" carries an empty attached value that is still present; "--model" alone
            // has none.
            hasAttached = word.find('=') != std::string::npos;
        } else if (CLI::detail::split_short(word, name, attached)) {
            name = "-" + name;
            // For short names the text after the letter is the value: "-ia" gives "-i" with "a".
            hasAttached = !attached.empty();
        } else {
            // A plain word naming a subcommand of the current command moves into it, so later
            // option names are looked up there.
            if (const CLI::App* subcommand = subcommandNamed(*command, word)) command = subcommand;
            separated.push_back(word);
            continue;
        }
        const CLI::Option* option = command->get_option_no_throw(name);
        // Flags, and names the command does not have, stay as written for the parser to judge.
        if (option == nullptr || option->get_items_expected_max() == 0) {
            separated.push_back(word);
            continue;
        }
        auto take = [&](const std::string& value) {
            separated.push_back(name);
            separated.push_back(value);
        };
        if (hasAttached) {
            take(attached);
        } else if (i + 1 < words.size() && !isOptionWord(*command, words[i + 1])) {
            take(words[++i]);
        } else {
            // Built like the parser's own report of a missing value, so both read the same.
            throw CLI::ArgumentMismatch::TypedAtLeast(option->get_name(), 1, option->get_type_name());
        }
        // A list option keeps taking the following words up to the next option word, each behind
        // its own name: "--input a b" becomes "--input a --input b".
        if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll) {
            while (i + 1 < words.size() && !isOptionWord(*command, words[i + 1])) take(words[++i]);
        }
    }
    return separated;
}

}  // namespace

void parseCommandLine(CLI::App& root, const std::vector<std::string>& words, const CLI::App*& command) {
    std::vector<std::string> separated = separateOptionValues(root, words, command);
    // Reversed so that the parser, which takes words from the back, reads them in their given
    // order.
    std::reverse(separated.begin(), separated.end());  // the parser takes the words from the back
    root.parse(std::move(separated));
}

}  // namespace velto::cli
