/*
 * Keeps a single WindowActivation in a function-local static, which setWindowActivation replaces
 * and windowActivation reads.
 */
#include "app/views/WindowActivation.hpp"

#include <utility>

namespace velto::app {

namespace {

WindowActivation& activationInUse() {
    static WindowActivation activation;
    return activation;
}

}  // namespace

void setWindowActivation(WindowActivation activation) { activationInUse() = std::move(activation); }

const WindowActivation& windowActivation() { return activationInUse(); }

}  // namespace velto::app
