// The start-up baseline: the least a C++ command-line program does (start, print a
// version line through the standard library, exit).

#include <iostream>

int main() {
    std::cout << "velto 0.0.0\n";
    return 0;
}
