#include <cstdio>

int main() {
    std::fputs("velmora-helper: noch ohne Dienste\n", stderr);
    return 1;
}
