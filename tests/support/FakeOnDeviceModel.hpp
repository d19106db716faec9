#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "veltokit/providers/OnDeviceModel.hpp"

namespace velto::testing {

// A scriptable on-device model: availability per call, the locales it supports, and what
// its sessions answer; it records every session with its instructions, prompts and
// options. Safe to use from several threads.
class FakeSystemLanguageModel : public ondevice::SystemLanguageModel {
public:
    struct Exchange {
        std::string prompt;
        ondevice::GenerationOptions options;
    };
    struct Session {
        std::optional<std::string> instructions;
        std::vector<Exchange> exchanges;
    };
    // May throw whatever the test needs.
    using Responder = std::function<std::string(const std::string& prompt, const ondevice::GenerationOptions&)>;

    FakeSystemLanguageModel();

    // One answer per availability check, in order; the last keeps answering. Available
    // by default.
    FakeSystemLanguageModel& scriptAvailability(std::vector<ondevice::Availability> answers);
    // Only these locales are supported (every locale by default).
    FakeSystemLanguageModel& supportOnlyLocales(std::set<std::string> locales);
    // Every session answers with this text ("" by default).
    FakeSystemLanguageModel& reply(std::string text);
    FakeSystemLanguageModel& respond(Responder responder);

    ondevice::Availability availability() const override;
    bool supportsLocale(const std::string& localeIdentifier) const override;
    std::unique_ptr<ondevice::LanguageModelSession> makeSession(
        const std::optional<std::string>& instructions) const override;

    std::vector<Session> sessions() const;
    std::size_t availabilityChecks() const;
    std::vector<std::string> localesAsked() const;

    struct State;  // shared with the sessions

private:
    std::shared_ptr<State> state_;
};

}  // namespace velto::testing
