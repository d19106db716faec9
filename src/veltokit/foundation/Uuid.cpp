/*
 * Creates random UUIDs through libuuid and checks the 8-4-4-4-12 hexadecimal text form.
 */
#include "veltokit/foundation/Uuid.hpp"

#include <uuid/uuid.h>

namespace velto {

std::string makeUuid() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    // uuid_unparse_upper writes 36 characters and a terminating NUL, so the buffer holds 37 and
    // the string takes the first 36.
    char text[37];
    uuid_unparse_upper(bytes, text);
    return std::string(text, 36);
}

bool isValidUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace velto
