// Runs one keyring call in a process of its own, so a test can give it another session bus
// (or none) and a home folder to watch:
//   app_keyring_probe save ACCOUNT TEXT | read ACCOUNT | remove ACCOUNT | lookup ACCOUNT
// lookup writes what it found ("found", "absent", "unreadable", "locked", "noKeyring") on standard
// output, then a line break and the text when found. Exit status 0 on success, 1 with the error's text on standard error when the call
// throws, 3 when a read gives nothing, 2 on a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/model/SecretStore.hpp"
#include "app/platform/LibsecretStore.hpp"

int main(int argc, char** argv) {
    using velto::app::keyringService;
    if (argc < 3) return 2;
    const std::string command = argv[1];
    const std::string account = argv[2];
    velto::app::LibsecretStore store;
    try {
        if (command == "save" && argc == 4) {
            store.save(argv[3], keyringService, account);
        } else if (command == "read" && argc == 3) {
            const auto text = store.read(keyringService, account);
            if (!text) return 3;
            std::fwrite(text->data(), 1, text->size(), stdout);
        } else if (command == "lookup" && argc == 3) {
            using Outcome = velto::app::SecretLookup::Outcome;
            const auto found = store.lookup(keyringService, account);
            const char* word = found.outcome == Outcome::found        ? "found"
                               : found.outcome == Outcome::absent     ? "absent"
                               : found.outcome == Outcome::unreadable ? "unreadable"
                               : found.outcome == Outcome::locked     ? "locked"
                                                                      : "noKeyring";
            std::printf("%s\n%s", word, found.text.c_str());
        } else if (command == "remove" && argc == 3) {
            store.remove(keyringService, account);
        } else {
            return 2;
        }
    } catch (const velto::app::KeychainError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
