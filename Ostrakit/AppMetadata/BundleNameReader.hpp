#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Ostrakit/AppMetadata/AppNameReading.hpp"

#include "Platform/SystemRoot.hpp"

namespace ostrakit {

// The display name of a bundle from its own files, in the user's language where the bundle is
// localised: the localised InfoPlist strings (an InfoPlist.loctable, else <language>.lproj/
// InfoPlist.strings), then the Info.plist's names, then the file name, then "Unbenannte App". Every
// candidate is cleaned to one line of visible text of at most 128 characters.
//
// Holds no mutable state; safe from any thread as long as `preferredLanguages` is.
class BundleNameReader final : public AppNameReading {
  public:
    using PreferredLanguages = std::function<std::vector<std::string>()>;

    static constexpr const char* unnamedApplication = "Unbenannte App";
    static constexpr std::size_t maximumNameLength = 128;

    // The application passes the user's interface languages; tests pass fixed lists.
    BundleNameReader(std::shared_ptr<const velmora::platform::SystemRoot> root,
                     PreferredLanguages preferredLanguages);

    std::string displayName(std::string_view bundlePath,
                            const velmora::support::PlistValue::Dictionary& info) const override;
    std::string displayNameWithResources(std::string_view bundlePath, std::string_view resourcesDirectory,
                                         const velmora::support::PlistValue::Dictionary& info) const override;

    // Runs of white space become one space, control and format characters vanish, and a name longer
    // than 128 user-perceived characters is cut to 127 of them (spaces and tabs trimmed) plus "…".
    static std::string sanitizedName(std::string_view name);

    // A string value, sanitised, without a trailing ".app"; absent for any other value or an empty
    // result.
    static std::optional<std::string> cleanedName(const velmora::support::PlistValue* value);
    static std::optional<std::string> cleanedName(std::string_view name);

    // The localised Info.plist strings of a resources folder; empty when there are none.
    velmora::support::PlistValue::Dictionary localizedInfo(
        std::string_view resourcesDirectory, const velmora::support::PlistValue::Dictionary& info) const;

    // The localisation folder names to try for a list of language tags, in order, without repeats:
    // de-CH, de_CH, de, German for the tag de-CH.
    static std::vector<std::string> localizationCandidates(
        const std::vector<std::optional<std::string>>& tags);

    // A dictionary from a property list in any format (XML, binary, old text) or from a strings file
    // (UTF-8, or UTF-16 with a byte-order mark); at most 1 MiB.
    static std::optional<velmora::support::PlistValue::Dictionary> readDictionary(
        const velmora::platform::SystemRoot& root, std::string_view path);
    // The same from the file's bytes.
    static std::optional<velmora::support::PlistValue::Dictionary> parseDictionary(std::string_view bytes);

    // Two-letter code → the folder name older bundles use ("de" → "German").
    static const std::map<std::string, std::string>& legacyLocalizationNames();

  private:
    // readDictionary for a name directly inside an open folder.
    std::optional<velmora::support::PlistValue::Dictionary> dictionaryIn(
        const velmora::platform::SystemRoot::Folder& folder, std::string_view name) const;

    std::shared_ptr<const velmora::platform::SystemRoot> root_;
    PreferredLanguages preferredLanguages_;
};

}  // namespace ostrakit
