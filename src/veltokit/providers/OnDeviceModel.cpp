/*
 * Holds a process-wide platform hook for the on-device model: a mutex-guarded flag saying whether
 * the OS offers it, and a factory that builds it. By default the flag is false and the factory is
 * empty, so callers get a stub model that is never available. ScopedOnDevicePlatform swaps both in
 * and puts the previous values back when destroyed. makeSystemLanguageModel copies the factory
 * under the lock and calls it outside.
 */
#include "veltokit/providers/OnDeviceModel.hpp"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "veltokit/foundation/Locale.hpp"

namespace velto::ondevice {

namespace {

// What this system offers: no on-device model.
class UnsupportedSystemLanguageModel : public SystemLanguageModel {
public:
    Availability availability() const override { return Availability::unavailable(UnavailableReason::deviceNotEligible); }
    bool supportsLocale(const std::string&) const override { return false; }
    std::unique_ptr<LanguageModelSession> makeSession(const std::optional<std::string>&) const override {
        // No session can exist; callers should check availability before asking for one.
        throw std::runtime_error("The on-device model is not available on this system");
    }
};

std::mutex platformMutex;
bool platformOsSupported = false;
SystemLanguageModelFactory platformFactory;

}  // namespace

bool onDeviceModelOSSupported() {
    std::lock_guard lock(platformMutex);
    return platformOsSupported;
}

std::shared_ptr<SystemLanguageModel> makeSystemLanguageModel(UseCase useCase, Guardrails guardrails) {
    SystemLanguageModelFactory factory;
    {
        std::lock_guard lock(platformMutex);
        // The factory is copied so it runs without the lock held, and a factory that queries this
        // module does not deadlock.
        factory = platformFactory;
    }
    if (factory) return factory(useCase, guardrails);
    return std::make_shared<UnsupportedSystemLanguageModel>();
}

bool onDeviceModelUsableNow() {
    // When the OS is unsupported, no model is built at all.
    if (!onDeviceModelOSSupported()) return false;
    auto model = makeSystemLanguageModel(UseCase::general, Guardrails::default_);
    // A factory may return null, which counts as not usable.
    return model && model->availability().available && model->supportsLocale(currentLocaleIdentifier());
}

ScopedOnDevicePlatform::ScopedOnDevicePlatform(bool osSupported, SystemLanguageModelFactory factory) {
    std::lock_guard lock(platformMutex);
    // The old values are saved for the destructor, so nested scopes on one thread restore in
    // reverse order.
    previousOsSupported_ = std::exchange(platformOsSupported, osSupported);
    previousFactory_ = std::exchange(platformFactory, std::move(factory));
}

ScopedOnDevicePlatform::~ScopedOnDevicePlatform() {
    std::lock_guard lock(platformMutex);
    platformOsSupported = previousOsSupported_;
    platformFactory = std::move(previousFactory_);
}

}  // namespace velto::ondevice
