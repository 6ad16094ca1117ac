#pragma once

#include <cstddef>
#include <cstdint>

// Entry points for the parsers of other programs' files and outputs, shared by the libFuzzer targets
// and the smoke run over the seeds. Each must return 0 for any input and never throw or crash.
namespace velmora::fuzz {

// Homebrew's INSTALL_RECEIPT.json: the "app" artifacts of "uninstall_artifacts".
int caskReceipt(const std::uint8_t* data, std::size_t size);
// Homebrew's config.json: the configured application folder.
int caskConfig(const std::uint8_t* data, std::size_t size);
// launchctl print-disabled, print <domain> and print <service>, all three parsers on the same text.
int launchctlOutput(const std::uint8_t* data, std::size_t size);
// sfltool dumpbtm: records, application folders and program paths.
int btmDump(const std::uint8_t* data, std::size_t size);
// fdesetup, socketfilterfw, csrutil, spctl, xprotect and profiles: every parser on the same text.
int securityOutput(const std::uint8_t* data, std::size_t size);
// /Library/Preferences/com.apple.SoftwareUpdate.plist.
int softwareUpdatePreferences(const std::uint8_t* data, std::size_t size);
// A property list in any format, as Info.plist and launchd plists are read.
int propertyList(const std::uint8_t* data, std::size_t size);
// A localisation table (.strings, .loctable) as the display-name reader takes it.
int stringsFile(const std::uint8_t* data, std::size_t size);
// The simulated Mac's signature registry (signatures.json): read cut into records, it must say exactly
// what the whole parsed text says.
int signatureRegistry(const std::uint8_t* data, std::size_t size);
// The helper's wire frames as a connection reads them, each decoded as request and reply.
int helperFrames(const std::uint8_t* data, std::size_t size);
// Rows of a permission database's access table, written into a real SQLite file and read back by the
// database reader and the permission source. The first line names the table's columns (tab-separated),
// every further line is one row; a field "i:N" is an integer, "r:N" a real, "b:…" a blob, "n" NULL,
// anything else a text.
int tccRows(const std::uint8_t* data, std::size_t size);
// The removal receipts file, decoded.
int receiptStore(const std::uint8_t* data, std::size_t size);
// A stored snapshot and a stored change event: the history's two kinds of JSON, each decoded.
int storedHistory(const std::uint8_t* data, std::size_t size);
// The app's own settings file (a plist in the user's Preferences) as the settings store reads it.
int settingsPlist(const std::uint8_t* data, std::size_t size);
// A code requirement text, compiled and evaluated.
int codeRequirement(const std::uint8_t* data, std::size_t size);
// A bundle's _CodeSignature/CodeResources.
int codeResources(const std::uint8_t* data, std::size_t size);
// An icon file as the icon views decode it (Qt's readers, ICNS included); in FuzzIconEntry.cpp, as it
// needs Qt.
int iconFile(const std::uint8_t* data, std::size_t size);
// The leading bytes of a program that may be a script: its "#!" line.
int scriptFirstLine(const std::uint8_t* data, std::size_t size);
// A folder name in ~/Library/Group Containers.
int groupContainerName(const std::uint8_t* data, std::size_t size);
// The kernel's /proc/loadavg, as the choice of helper threads reads its count of runnable threads.
int loadavg(const std::uint8_t* data, std::size_t size);

}  // namespace velmora::fuzz
