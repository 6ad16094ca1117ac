// Runs every fuzz entry over its seed files once, so the seeds stay parseable without a fuzzer build.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz/FuzzEntries.hpp"

// Takes one argument: a folder holding one subfolder per entry, named as the keys below, and feeds
// every file in each subfolder to that entry.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Aufruf: velmora-fuzz-seeds <Ordner mit den Startwerten>\n";
        // 64 is EX_USAGE from sysexits.h, the code for a wrong command line.
        return 64;
    }
    // The keys name the seed subfolders. std::map walks them in alphabetical order, not in the
    // order listed. The icon entry is only present when VELMORA_FUZZ_ICONS is defined.
    const std::map<std::string, int (*)(const std::uint8_t*, std::size_t)> entries = {
        {"cask-receipt", velmora::fuzz::caskReceipt},
        {"cask-config", velmora::fuzz::caskConfig},
        {"launchctl-output", velmora::fuzz::launchctlOutput},
        {"btm-dump", velmora::fuzz::btmDump},
        {"security-output", velmora::fuzz::securityOutput},
        {"software-update-preferences", velmora::fuzz::softwareUpdatePreferences},
        {"property-list", velmora::fuzz::propertyList},
        {"strings-file", velmora::fuzz::stringsFile},
        {"helper-frames", velmora::fuzz::helperFrames},
        {"signature-registry", velmora::fuzz::signatureRegistry},
        {"tcc-rows", velmora::fuzz::tccRows},
        {"receipt-store", velmora::fuzz::receiptStore},
        {"stored-history", velmora::fuzz::storedHistory},
        {"settings-plist", velmora::fuzz::settingsPlist},
        {"code-requirement", velmora::fuzz::codeRequirement},
        {"code-resources", velmora::fuzz::codeResources},
#ifdef VELMORA_FUZZ_ICONS
        {"icon-file", velmora::fuzz::iconFile},
#endif
        {"script-first-line", velmora::fuzz::scriptFirstLine},
        {"group-container-name", velmora::fuzz::groupContainerName},
        {"loadavg", velmora::fuzz::loadavg},
    };
    int runs = 0;
    for (const auto& [name, entry] : entries) {
        // This constructor throws filesystem_error when a key's subfolder does not exist, which
        // ends the run, so every key needs its folder.
        for (const auto& file : std::filesystem::directory_iterator(std::filesystem::path(argv[1]) / name)) {
            std::ifstream in(file.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The return value is dropped, so a seed passes as long as the entry neither crashes
            // nor throws.
            entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++runs;
        }
    }
    std::cout << runs << " Startwerte geprüft\n";
    // Zero seeds in total counts as a failure, so a wrong or empty folder cannot pass.
    return runs > 0 ? 0 : 1;
}
