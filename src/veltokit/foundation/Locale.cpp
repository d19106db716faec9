#include "veltokit/foundation/Locale.hpp"

#include "veltokit/foundation/Environment.hpp"

namespace velto {

std::string localeIdentifierFromPosixName(std::string_view posixName) {
    const std::string_view name = posixName.substr(0, posixName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
    return std::string(name);
}

std::string currentLocaleIdentifier() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = env::nonEmptyValue(variable)) return localeIdentifierFromPosixName(*value);
    }
    return localeIdentifierFromPosixName({});
}

}  // namespace velto
