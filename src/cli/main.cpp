#include "cli/ProcessEntry.hpp"

int main(int argc, char** argv) { return velto::cli::runTool(argc, argv); }
