/*
 * Checks property-list paths and labels before privileged code acts on them. checkedFile refuses
 * malformed text, standardizes the path lexically, and requires a ".plist" name that is itself a
 * regular file, not a link. It also requires that the name's resolved folder equal the resolved
 * form of one allowed directory, and returns that resolved path with the file's device and inode.
 * validatedLabel then reads that path with a size cap and hands the bytes to
 * validatedContentLabel, which checks the "Label" string's characters and refuses Apple's. Each
 * failure becomes one PolicyViolation; other exceptions from reading or parsing become
 * pathNotAllowed.
 */
#include "Shared/PrivilegedOperationPolicy.hpp"

#include <sys/stat.h>

#include "Platform/SystemRoot.hpp"
#include "Shared/AppleIdentifier.hpp"
#include "Support/FileIO.hpp"
#include "Support/PlistValue.hpp"

namespace velmora::shared {

namespace {

// launchd plists are a few KiB; this only keeps a planted giant from being read whole by root.
constexpr std::size_t maxPlistBytes = 16 * 1024 * 1024;

// Only the first character is limited to letters and digits: "-x" is refused, "a-x" passes.
bool isLabelCharacter(char c, bool first) {
    const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (first) {
        return alphanumeric;
    }
    return alphanumeric || c == '.' || c == '_' || c == '@' || c == '+' || c == '-';
}

// Expects a standardized absolute path: "/a.plist" has its slash at 0 and gives "/", "/a/b.plist"
// gives "/a".
std::string parentOf(const std::string& standardizedPath) {
    const auto slash = standardizedPath.rfind('/');
    return slash == 0 ? "/" : standardizedPath.substr(0, slash);
}

}  // namespace

PolicyViolation PolicyViolation::invalidLabel(std::string label) {
    return PolicyViolation(Kind::invalidLabel, std::move(label), "Ungültiges launchd-Label: ");
}

PolicyViolation PolicyViolation::appleLabel(std::string label) {
    return PolicyViolation(Kind::appleLabel, std::move(label), "Apple-Komponenten sind schreibgeschützt: ");
}

PolicyViolation PolicyViolation::pathNotAllowed(std::string path) {
    return PolicyViolation(Kind::pathNotAllowed, std::move(path),
                           "Pfad ist für diese Aktion nicht erlaubt: ");
}

PrivilegedOperationPolicy::PrivilegedOperationPolicy(std::shared_ptr<const platform::SystemRoot> root)
    : root_(std::move(root)) {}

// The loop runs while start <= size so the last component is taken too. "/a/./b/../c" keeps a,
// pushes b, pops it for "..", keeps c, giving "/a/c". A ".." with nothing left to pop is dropped,
// and no components at all gives "/".
std::string PrivilegedOperationPolicy::standardized(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view component = path.substr(start, end - start);
        if (component == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& component : components) {
        result += '/';
        result += component;
    }
    return result.empty() ? "/" : result;
}

std::string PrivilegedOperationPolicy::validatedPath(
    const std::string& path, const std::vector<std::string>& allowedDirectories) const {
    return checkedFile(path, allowedDirectories).path;
}

PrivilegedOperationPolicy::CheckedFile PrivilegedOperationPolicy::checkedFile(
    const std::string& path, const std::vector<std::string>& allowedDirectories) const {
    const auto refuse = [&path] { return PolicyViolation::pathNotAllowed(path); };
    // A NUL byte would make every check below look at a shorter path than the one asked for.
    if (path.empty() || path.back() == '/' || path.front() != '/' || path.find('\0') != std::string::npos) {
        throw refuse();
    }
    const std::string standard = standardized(path);
    // The text after the last slash; "/a/.." standardizes to "/" and gives an empty name, which
    // the extension check below refuses.
    const std::string name = standard.substr(standard.rfind('/') + 1);
    // Like a URL's path extension: a leading dot starts a name, not an extension.
    const auto dot = name.rfind('.');
    // "x.plist" passes; ".plist" (dot at 0), "x" and "x.PLIST" are refused, since the comparison
    // is case-sensitive.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "plist") {
        throw refuse();
    }

    // Only the folders are resolved, so lstat sees the name itself and a link there is refused,
    // not followed.
    const auto host = root_->resolveParent(standard);
    struct stat status {};
    if (!host || ::lstat(host->c_str(), &status) != 0 || S_ISLNK(status.st_mode) ||
        !S_ISREG(status.st_mode)) {
        throw refuse();
    }

    // The parent is compared by its resolved path, so a linked folder that leads into an allowed
    // directory is accepted and the resolved form is what gets returned.
    const auto parent = root_->realPath(parentOf(standard));
    if (!parent) {
        throw refuse();
    }
    bool allowed = false;
    for (const std::string& directory : allowedDirectories) {
        const auto resolved = root_->realPath(standardized(directory));
        if (resolved && *resolved == *parent) {
            allowed = true;
            break;
        }
    }
    if (!allowed) {
        throw refuse();
    }
    // Device and inode come from the lstat above, naming the file that was found regular. A parent
    // of "/" gives "/name" rather than "//name".
    return {*parent == "/" ? "/" + name : *parent + "/" + name, status.st_dev, status.st_ino};
}

std::string PrivilegedOperationPolicy::validatedLabel(const std::string& label) {
    // Length is checked first, so an empty or over-long label is refused without looking at its
    // characters.
    bool valid = !label.empty() && label.size() <= maxLabelLength;
    for (std::size_t i = 0; valid && i < label.size(); ++i) {
        valid = isLabelCharacter(label[i], i == 0);
    }
    if (!valid) {
        throw PolicyViolation::invalidLabel(label);
    }
    return label;
}

std::string PrivilegedOperationPolicy::validatedContentLabel(std::string_view bytes,
                                                             const std::string& plistPath) {
    std::string label;
    try {
        const auto plist = support::PlistValue::parse(bytes);
        const std::string* value = plist.stringForKey("Label");
        if (!plist.isDictionary() || value == nullptr) {
            throw PolicyViolation::pathNotAllowed(plistPath);
        }
        label = *value;
    } catch (const PolicyViolation&) {
        throw;
    } catch (const std::exception&) {
        throw PolicyViolation::pathNotAllowed(plistPath);
    }

    // The result is discarded; the call only throws invalidLabel. Because it runs first, a
    // malformed label is reported as invalidLabel even if it would also count as Apple's.
    validatedLabel(label);
    if (AppleIdentifier::isApple(label)) {
        throw PolicyViolation::appleLabel(label);
    }
    return label;
}

PrivilegedOperationPolicy::ValidatedPlist PrivilegedOperationPolicy::validatedLabel(
    const std::string& plistPath, const std::vector<std::string>& allowedDirectories) const {
    // From here on the resolved path is used, so the read below opens the checked location rather
    // than the caller's text.
    const std::string path = validatedPath(plistPath, allowedDirectories);

    std::string bytes;
    try {
        // The file was just found regular, but it may have been swapped since: readFile opens it
        // without following a link and without blocking, and checks on that same descriptor that it is
        // still a regular file.
        const auto host = root_->resolveParent(path);
        if (!host) {
            throw PolicyViolation::pathNotAllowed(plistPath);
        }
        bytes = support::readFile(*host, maxPlistBytes);
    } catch (const PolicyViolation&) {
        throw;
    } catch (const std::exception&) {
        throw PolicyViolation::pathNotAllowed(plistPath);
    }
    return {path, validatedContentLabel(bytes, plistPath)};
}

}  // namespace velmora::shared
