#include "fuzz/FuzzEntries.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "Ostrakit/AppMetadata/BundleNameReader.hpp"
#include "Ostrakit/Scanning/BTMSource.hpp"
#include "Ostrakit/Scanning/HomebrewCaskIndex.hpp"
#include "Ostrakit/Scanning/LaunchdPlist.hpp"
#include "Ostrakit/Scanning/LaunchdServiceProbe.hpp"
#include "Ostrakit/Scanning/SecurityParsers.hpp"
#include "Ostrakit/Scanning/SecurityProbe.hpp"
#include "Ostrakit/Scanning/SoftwareUpdatePreferences.hpp"
#include "Platform/HelperTransport.hpp"
#include "Platform/SignatureRegistryTables.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::fuzz {

namespace {
std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
}  // namespace

int caskReceipt(const std::uint8_t* data, std::size_t size) {
    (void)ostrakit::HomebrewCaskIndex::appArtifacts(text(data, size));
    return 0;
}

int signatureRegistry(const std::uint8_t* data, std::size_t size) {
    using velmora::platform::SignatureRegistryTables;
    const auto outcome = [&](auto read) -> std::pair<bool, std::optional<SignatureRegistryTables>> {
        try {
            return {true, read(text(data, size))};
        } catch (const nlohmann::json::exception&) {
            return {false, std::nullopt};
        }
    };
    if (outcome(SignatureRegistryTables::read) != outcome(SignatureRegistryTables::readWhole)) {
        std::abort();
    }
    return 0;
}

int caskConfig(const std::uint8_t* data, std::size_t size) {
    (void)ostrakit::HomebrewCaskIndex::appdir(text(data, size), "/Users/anna");
    return 0;
}

int launchctlOutput(const std::uint8_t* data, std::size_t size) {
    using Probe = ostrakit::LaunchdServiceProbe;
    (void)Probe::disabledServices(text(data, size));
    (void)Probe::loadedServices(text(data, size));
    (void)Probe::servicePath(text(data, size));
    return 0;
}

int btmDump(const std::uint8_t* data, std::size_t size) {
    using ostrakit::BTMSource;
    (void)BTMSource::hasRecordSections(text(data, size));
    const auto records = BTMSource::parseDump(text(data, size));
    const auto folders = BTMSource::appPaths(records);
    for (const auto& record : records) {
        (void)BTMSource::programPath(record.executablePath ? record.executablePath : record.url,
                                     folders.empty() ? std::nullopt : std::optional(folders.begin()->second));
    }
    return 0;
}

int securityOutput(const std::uint8_t* data, std::size_t size) {
    using P = ostrakit::SecurityParsers;
    for (const auto parse : {&P::fileVault, &P::firewall, &P::systemIntegrity, &P::gatekeeper, &P::xprotect,
                             &P::mdmEnrollment}) {
        try {
            (void)parse(text(data, size));
        } catch (const ostrakit::SecurityParseError&) {
        }
    }
    return 0;
}

int softwareUpdatePreferences(const std::uint8_t* data, std::size_t size) {
    try {
        const auto preferences =
            ostrakit::SoftwareUpdatePreferences::parse(text(data, size), "/Library/Preferences/x.plist");
        (void)preferences.pendingUpdates(support::Date{0});
    } catch (const ostrakit::SecurityParseError&) {
    }
    return 0;
}

int propertyList(const std::uint8_t* data, std::size_t size) {
    if (const auto value = support::PlistValue::parseAnyFormat(text(data, size))) {
        (void)ostrakit::LaunchdPlist::decode(*value);
        // What is read must be writable again, unless it holds a text libplist cannot write.
        try {
            (void)value->serialize(support::PlistFormat::binary);
        } catch (const support::PlistError&) {
        }
    }
    return 0;
}

int stringsFile(const std::uint8_t* data, std::size_t size) {
    (void)ostrakit::BundleNameReader::parseDictionary(text(data, size));
    return 0;
}

int helperFrames(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return 0;
    }
    // Small inputs fit the socket buffer, so one write before reading cannot block.
    const std::size_t written = size > 65536 ? 65536 : size;
    if (written > 0 && ::write(fds[1], data, written) < 0) {
        ::close(fds[1]);
        ::close(fds[0]);
        return 0;
    }
    ::close(fds[1]);
    platform::FramedSocket socket(fds[0]);
    try {
        while (const auto message = socket.receive()) {
            (void)platform::helperwire::decodeRequest(*message);
            (void)platform::helperwire::decodeReply(*message);
        }
    } catch (const platform::HelperTransportError&) {
    }
    return 0;
}

}  // namespace velmora::fuzz
