/*
 * Splits and inspects Mac paths as plain text, without touching the file system. The strict split
 * feeds ancestorPaths, which rebuilds each prefix.
 */
#include "Ostrakit/Foundation/PathComponents.hpp"

namespace ostrakit {

std::optional<std::vector<std::string>> absolutePathComponents(std::string_view path) {
    if (!path.starts_with('/')) {
        return std::nullopt;
    }
    std::vector<std::string> components;
    // Each pass takes the text up to the next slash: "/a/b" yields "a", then "b" with no slash
    // left. "/" alone and "/a/" both end on an empty piece and give nothing.
    std::string_view rest = path.substr(1);
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (piece.empty() || piece == "." || piece == "..") {
            return std::nullopt;
        }
        components.emplace_back(piece);
        if (slash == std::string_view::npos) {
            return components;
        }
        rest.remove_prefix(slash + 1);
    }
}

std::vector<std::string> ancestorPaths(const std::vector<std::string>& components) {
    // The root comes first even for no components, so n components always give n + 1 paths.
    std::vector<std::string> paths{"/"};
    std::string current;
    for (const auto& component : components) {
        current += '/';
        current += component;
        paths.push_back(current);
    }
    return paths;
}

std::string_view lastPathComponent(std::string_view path) {
    // Only trailing slashes are trimmed, and one is kept when the path is all slashes: "///" gives
    // "/". A text without a slash is returned whole.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return path;
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view pathExtension(std::string_view path) {
    const std::string_view name = lastPathComponent(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

std::string_view lastPathComponentWithoutExtension(std::string_view path) {
    const std::string_view name = lastPathComponent(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

}  // namespace ostrakit
