#pragma once

// The operating system's on-device language model, as far as Velto uses it: availability
// with its reasons, locale support, and sessions that answer a prompt. Linux has no such
// model: the operating-system check says so and the default model is never available.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velto::ondevice {

enum class UseCase { general };
enum class Guardrails { default_ };

enum class UnavailableReason { deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, other };

struct Availability {
    bool available = false;
    // Meaningful only when not available.
    UnavailableReason reason = UnavailableReason::other;

    static Availability ready() { return {true, UnavailableReason::other}; }
    static Availability unavailable(UnavailableReason reason) { return {false, reason}; }

    friend bool operator==(const Availability& a, const Availability& b) {
        return a.available == b.available && (a.available || a.reason == b.reason);
    }
};

// Generation settings; an absent value leaves the model's default.
struct GenerationOptions {
    std::optional<double> temperature;
    std::optional<std::int64_t> maximumResponseTokens;

    friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;
};

// One conversation with the model.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;
    // The generated text. May throw any exception; callers pass it on unchanged.
    virtual std::string respond(const std::string& prompt, const GenerationOptions& options) = 0;
};

// A handle to the system's model; safe to use from several threads.
class SystemLanguageModel {
public:
    virtual ~SystemLanguageModel() = default;
    virtual Availability availability() const = 0;
    // `localeIdentifier` in the platform's form ("en_US").
    virtual bool supportsLocale(const std::string& localeIdentifier) const = 0;
    // A new session without tools, with optional instructions.
    virtual std::unique_ptr<LanguageModelSession> makeSession(const std::optional<std::string>& instructions) const = 0;
};

using SystemLanguageModelFactory = std::function<std::shared_ptr<SystemLanguageModel>(UseCase, Guardrails)>;

// Whether the operating system offers the on-device model at all (false on Linux).
// Callers check it before building the on-device provider.
bool onDeviceModelOSSupported();

// Whether the system's general-purpose model can answer now: the operating system offers
// it, it reports itself available and it supports the current locale. This is what "auto"
// asks before it takes the on-device model over OpenAI.
bool onDeviceModelUsableNow();

// The system's model for a use case. On Linux: unavailable because the device is not
// eligible, no locale supported, and no session can be made.
std::shared_ptr<SystemLanguageModel> makeSystemLanguageModel(UseCase useCase, Guardrails guardrails);

// Replaces what the two functions above report for the life of the object (tests of the
// callers). Not meant to be nested across threads.
class ScopedOnDevicePlatform {
public:
    ScopedOnDevicePlatform(bool osSupported, SystemLanguageModelFactory factory);
    ~ScopedOnDevicePlatform();
    ScopedOnDevicePlatform(const ScopedOnDevicePlatform&) = delete;
    ScopedOnDevicePlatform& operator=(const ScopedOnDevicePlatform&) = delete;

private:
    bool previousOsSupported_;
    SystemLanguageModelFactory previousFactory_;
};

}  // namespace velto::ondevice
