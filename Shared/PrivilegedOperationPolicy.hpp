#pragma once

#include <sys/types.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform {
class SystemRoot;
}

namespace velmora::shared {

class PolicyViolation : public std::runtime_error {
  public:
    enum class Kind { invalidLabel, appleLabel, pathNotAllowed };

    // "Ungültiges launchd-Label: <label as passed>"
    static PolicyViolation invalidLabel(std::string label);
    // "Apple-Komponenten sind schreibgeschützt: <label>"
    static PolicyViolation appleLabel(std::string label);
    // "Pfad ist für diese Aktion nicht erlaubt: <path exactly as passed>"
    static PolicyViolation pathNotAllowed(std::string path);

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }

    bool operator==(const PolicyViolation& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

  private:
    PolicyViolation(Kind kind, std::string payload, std::string_view prefix)
        : std::runtime_error(std::string(prefix) + payload), kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

// What the helper (as root) and the app check before the launch tool acts on a property list or before
// one is removed: a regular .plist file directly in an allowed folder, not a link, whose launchd label
// is well formed and not Apple's. Every check throws exactly one PolicyViolation, the first that fails;
// file-system, read and parse failures are all pathNotAllowed. Paths are Mac paths inside the root.
class PrivilegedOperationPolicy {
  public:
    // The only folder whose property lists the helper hands to the launch tool.
    static constexpr std::string_view launchDaemonsDirectory = "/Library/LaunchDaemons";
    static constexpr std::size_t maxLabelLength = 255;

    explicit PrivilegedOperationPolicy(std::shared_ptr<const platform::SystemRoot> root);

    // The path with "." and ".." taken out and the links of its folders resolved.
    std::string validatedPath(const std::string& path,
                              const std::vector<std::string>& allowedDirectories) const;

    // validatedPath's result with the file its name held when it was found regular. The name may hold
    // another file, or a link, a moment later: who acts on it opens the name in the checked folder
    // without resolving it again and goes on only while it is this file.
    struct CheckedFile {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    CheckedFile checkedFile(const std::string& path,
                            const std::vector<std::string>& allowedDirectories) const;

    // At most 255 characters, [A-Za-z0-9][A-Za-z0-9._@+-]*; the label itself when it is.
    static std::string validatedLabel(const std::string& label);

    struct ValidatedPlist {
        std::string path;
        std::string label;
        bool operator==(const ValidatedPlist&) const = default;
    };
    // validatedPath, then the "Label" string read from the file, well formed and not Apple's. Act on
    // the returned path and label only, never on the caller's text.
    ValidatedPlist validatedLabel(const std::string& plistPath,
                                  const std::vector<std::string>& allowedDirectories) const;

    // The label inside a property list's bytes, well formed and not Apple's: for a caller that has
    // read the file itself and must act on exactly what it checked. Bytes that are no dictionary with
    // a string "Label" are pathNotAllowed of `plistPath`.
    static std::string validatedContentLabel(std::string_view bytes, const std::string& plistPath);

    // "/a/./b/../c" → "/a/c", as a file URL is standardised: lexically, ".." at the top stays at "/".
    static std::string standardized(std::string_view path);

  private:
    std::shared_ptr<const platform::SystemRoot> root_;
};

}  // namespace velmora::shared
