// Prints what the installation writes after "Exec=" for the velto-app at the given path:
// the desktop entry's quick actions (from the application's shortcuts table), or the
// program as the desktop entry or the D-Bus service file writes it.

#include <iostream>
#include <string>
#include <string_view>

#include "app/model/integration/AppShortcuts.hpp"

namespace {

// The program as one argument of an Exec line. Desktop launchers and dbus-daemon both
// split Exec at blanks and read double quotes the way a shell does, in which "\", "\"",
// "$" and "`" are escaped; a path with none of the reserved characters stays bare.
std::string quotedProgram(std::string_view path) {
    if (path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string_view::npos) return std::string(path);
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Both files are key files first: their values escape "\\" once more (so a "$" in the
// program's path reads "\\$"), which dbus-daemon undoes too. In a desktop entry "%"
// starts a field code unless doubled; dbus-daemon knows no field codes.
std::string keyFileValue(std::string_view text, bool fieldCodes) {
    std::string value;
    for (const char c : text) {
        if (c == '\\') value += '\\';
        if (c == '%' && fieldCodes) value += '%';
        value += c;
    }
    return value;
}

std::string desktopEntryProgram(std::string_view path) { return keyFileValue(quotedProgram(path), true); }

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 3 ? argv[1] : "";
    if (mode == "--actions") {
        std::cout << velto::app::desktopActionsText(desktopEntryProgram(argv[2]));
    } else if (mode == "--desktop-exec") {
        std::cout << desktopEntryProgram(argv[2]);
    } else if (mode == "--service-exec") {
        std::cout << keyFileValue(quotedProgram(argv[2]), false);
    } else {
        std::cerr << "usage: velto_desktop_actions --actions|--desktop-exec|--service-exec <path of velto-app>\n";
        return 64;
    }
    return 0;
}
