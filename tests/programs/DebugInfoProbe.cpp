// A program built with debug information whatever the build type, for the tests of what an install
// keeps of it. Prints one line, so that a copy can show it still runs.
#include <cstdio>

int main() {
    std::puts("DebugInfoProbe läuft");
    return 0;
}
