#pragma once

// The JSON form of an installation's result (`velto install-defaults --json`). Include
// this where JSON is read or written.

#include <string>

#include "veltokit/defaults/DefaultPromptInstaller.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::json {

// {"installed_files", "overwritten_files", "skipped_files", "source", "workspace"};
// all five always present, the counts are not written.
Json toJson(const InstallDefaultsResult& result);
template <>
InstallDefaultsResult fromJson<InstallDefaultsResult>(const Json& value, const std::string& path);

}  // namespace velto::json
