/*
 * The model and every session it creates share one State through a shared_ptr, guarded by a single
 * mutex, so sessions can keep recording after the model object is gone. makeSession appends a
 * Session record and gives the new session that record's index; each respond() appends an exchange
 * at that index and then calls the current responder. Availability answers follow a script indexed
 * by how many checks have been made.
 */
#include "support/FakeOnDeviceModel.hpp"

#include <algorithm>
#include <mutex>

namespace velto::testing {

struct FakeSystemLanguageModel::State {
    mutable std::mutex mutex;
    // Starts with one ready answer, so availability() always has an element to index.
    std::vector<ondevice::Availability> availability{ondevice::Availability::ready()};
    std::size_t availabilityChecks = 0;
    std::optional<std::set<std::string>> locales;
    std::vector<std::string> localesAsked;
    // Until reply() or respond() is called, every session answers with an empty string.
    Responder responder = [](const std::string&, const ondevice::GenerationOptions&) { return std::string(); };
    std::vector<Session> sessions;
};

namespace {

// A session refers to its record by index, not by reference, because adding sessions can
// reallocate the vector.
class FakeSession : public ondevice::LanguageModelSession {
public:
    FakeSession(std::shared_ptr<FakeSystemLanguageModel::State> state, std::size_t index)
        : state_(std::move(state)), index_(index) {}

    std::string respond(const std::string& prompt, const ondevice::GenerationOptions& options) override;

private:
    std::shared_ptr<FakeSystemLanguageModel::State> state_;
    std::size_t index_;
};

}  // namespace

FakeSystemLanguageModel::FakeSystemLanguageModel() : state_(std::make_shared<State>()) {}

FakeSystemLanguageModel& FakeSystemLanguageModel::scriptAvailability(std::vector<ondevice::Availability> answers) {
    std::lock_guard lock(state_->mutex);
    // An empty list is ignored, which keeps the vector non-empty so that size() - 1 below never
    // wraps around.
    if (!answers.empty()) state_->availability = std::move(answers);
    return *this;
}

FakeSystemLanguageModel& FakeSystemLanguageModel::supportOnlyLocales(std::set<std::string> locales) {
    std::lock_guard lock(state_->mutex);
    state_->locales = std::move(locales);
    return *this;
}

FakeSystemLanguageModel& FakeSystemLanguageModel::reply(std::string text) {
    return respond([text = std::move(text)](const std::string&, const ondevice::GenerationOptions&) { return text; });
}

FakeSystemLanguageModel& FakeSystemLanguageModel::respond(Responder responder) {
    std::lock_guard lock(state_->mutex);
    state_->responder = std::move(responder);
    return *this;
}

ondevice::Availability FakeSystemLanguageModel::availability() const {
    std::lock_guard lock(state_->mutex);
    // Clamps to the last answer: with answers {a, b}, checks 0, 1, 2 and 3 return a, b, b and b.
    const std::size_t index = std::min(state_->availabilityChecks, state_->availability.size() - 1);
    ++state_->availabilityChecks;
    return state_->availability[index];
}

bool FakeSystemLanguageModel::supportsLocale(const std::string& localeIdentifier) const {
    std::lock_guard lock(state_->mutex);
    state_->localesAsked.push_back(localeIdentifier);
    // With no locale set configured every locale is supported; the asked locale is recorded either
    // way.
    return !state_->locales || state_->locales->count(localeIdentifier) > 0;
}

std::unique_ptr<ondevice::LanguageModelSession> FakeSystemLanguageModel::makeSession(
    const std::optional<std::string>& instructions) const {
    std::lock_guard lock(state_->mutex);
    // Records are appended and never removed, so the index given to the session stays valid.
    state_->sessions.push_back(Session{instructions, {}});
    return std::make_unique<FakeSession>(state_, state_->sessions.size() - 1);
}

std::string FakeSession::respond(const std::string& prompt, const ondevice::GenerationOptions& options) {
    FakeSystemLanguageModel::Responder responder;
    {
        std::lock_guard lock(state_->mutex);
        state_->sessions[index_].exchanges.push_back({prompt, options});
        // The responder is copied under the lock and run outside it, so a respond() call meanwhile
        // does not change this answer, and a responder that queries the fake does not deadlock.
        responder = state_->responder;
    }
    return responder(prompt, options);
}

std::vector<FakeSystemLanguageModel::Session> FakeSystemLanguageModel::sessions() const {
    std::lock_guard lock(state_->mutex);
    return state_->sessions;
}

std::size_t FakeSystemLanguageModel::availabilityChecks() const {
    std::lock_guard lock(state_->mutex);
    return state_->availabilityChecks;
}

std::vector<std::string> FakeSystemLanguageModel::localesAsked() const {
    std::lock_guard lock(state_->mutex);
    return state_->localesAsked;
}

}  // namespace velto::testing
