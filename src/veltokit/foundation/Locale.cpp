#include "veltokit/foundation/Locale.hpp"

#include <cstdlib>

namespace velto {

std::string localeIdentifierFromPosixName(std::string_view posixName) {
    const std::string_view name = posixName.substr(0, posixName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
    return std::string(name);
}

std::string currentLocaleIdentifier() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return localeIdentifierFromPosixName(value);
    }
    return localeIdentifierFromPosixName({});
}

}  // namespace velto
