#pragma once

// Where users get help: the product's support site (quick-fix pages) and the address that
// support e-mail drafts go to. Change them here only.

#include <string_view>

namespace velto::app {

// A secure web address without a trailing "/": pages append their path ("/support").
inline constexpr std::string_view supportSiteURL = "https://velto.app";
inline constexpr std::string_view supportEmailAddress = "support@velto.app";

}  // namespace velto::app
