#pragma once

#include <string>
#include <string_view>

namespace velto {

// A random (version 4) UUID in canonical upper-case text form.
std::string makeUuid();

// True for the 8-4-4-4-12 hexadecimal form, in either letter case.
bool isValidUuid(std::string_view text);

}  // namespace velto
