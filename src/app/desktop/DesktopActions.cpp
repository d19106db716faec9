// Prints the desktop entry's quick actions for the velto-app at the given path, from the
// application's shortcuts table; the installation puts them into the desktop entry.

#include <iostream>

#include "app/model/AppShortcuts.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: velto_desktop_actions <path of velto-app>\n";
        return 64;
    }
    std::cout << velto::app::desktopActionsText(argv[1]);
    return 0;
}
