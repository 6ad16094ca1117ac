// A program that logs through the product's logger and then waits to be killed, for the tests of what
// reaches stderr before a process dies without an orderly exit. Usage: velmora-log-kill-probe [--buffered]
// With --buffered it first gives stderr a full buffer of its own, as a library or a launcher might.
// After logging it writes one byte to stdout and waits; it never exits by itself.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "Support/Log.hpp"

int main(int argc, char* argv[]) {
    static char buffer[1 << 16];
    if (argc == 2 && std::string_view(argv[1]) == "--buffered") {
        std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    } else if (argc != 1) {
        return 2;
    }
    const velmora::support::Logger log("de.quenlid.Velmora", "migration");
    log.notice("Erste Zeile vor dem Ende");
    log.error("Tessaloure hat sich nicht beendet – Daten nicht übernommen");
    if (::write(STDOUT_FILENO, "!", 1) != 1) {
        return 1;
    }
    for (;;) {
        ::pause();
    }
}
