#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts(VELTO_VERSION);
        return 0;
    }
    std::fputs("Usage: velto --version\n", stderr);
    return 64;
}
