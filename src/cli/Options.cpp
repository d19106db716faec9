#include "cli/Options.hpp"

#include <CLI/CLI.hpp>

#include "cli/CommandErrors.hpp"
#include "veltokit/foundation/Numbers.hpp"

namespace velto::cli {

namespace {

// "--max-tokens" (or "--input,-i") -> "<max-tokens>" (or "<input>").
std::string placeholder(const std::string& names) {
    std::string longName = names.substr(0, names.find(','));
    auto start = longName.find_first_not_of('-');
    return "<" + (start == std::string::npos ? longName : longName.substr(start)) + ">";
}

std::string longNameOf(const std::string& names) { return names.substr(0, names.find(',')); }

ValidationError invalidValue(const std::string& value, const std::string& name) {
    return ValidationError("The value '" + value + "' is invalid for '" + longNameOf(name) + " " +
                           placeholder(name) + "'");
}

// A single-value option whose text goes through `assign`; the last occurrence wins.
CLI::Option* addSingleValue(CLI::App& app, const std::string& name, const std::string& help,
                            std::function<void(const std::string&)> assign) {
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
    return addSingleValue(app, name, help, [&target](const std::string& value) { target = value; })->required();
}

CLI::Option* addIntegerOption(CLI::App& app, const std::string& name, std::optional<std::int64_t>& target,
                              const std::string& help) {
    return addSingleValue(app, name, help, [&target, name](const std::string& value) {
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
    return app.add_option(names, target, help)->type_name(placeholder(names));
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

}  // namespace velto::cli
