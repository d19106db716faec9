#pragma once

// Readable failure output for EXPECT_EQ on provider settings: every field by name, the texts
// quoted with their spaces and line breaks shown. A test that compares whole settings
// includes this header.

#include <ostream>

#include "app/model/ProviderSettings.hpp"

namespace velto::app {

void PrintTo(const ProviderSettings& settings, std::ostream* os);

}  // namespace velto::app
