/*
 * Splits each item at the first "=" after any leading ones and collects the pairs into
 * InputValues.
 */
#include "cli/KeyValuePairs.hpp"

#include "cli/CommandErrors.hpp"

namespace velto::cli {

InputValues parseKeyValuePairs(const std::vector<std::string>& items) {
    InputValues values;
    for (const std::string& item : items) {
        const auto keyStart = item.find_first_not_of('=');
        const auto separator = keyStart == std::string::npos ? std::string::npos : item.find('=', keyStart);
        // Example: "==a=b=c" gives key "a" and value "b=c". "a=" is refused because nothing
        // follows the "=", and "===" because it has no key.
        if (separator == std::string::npos || separator + 1 == item.size()) {
            throw ValidationError("Invalid input format: '" + item + "'. Expected key=value");
        }
        values.insert_or_assign(item.substr(keyStart, separator - keyStart), item.substr(separator + 1));
    }
    return values;
}

}  // namespace velto::cli
