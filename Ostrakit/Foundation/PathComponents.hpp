#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrakit {

// The components of a plain absolute path ("/a/b" → a, b); absent for a relative path, "/" alone, a
// doubled or trailing "/" and any "." or ".." component. Strict on purpose: the removal guard refuses
// every path whose spelling could mean something else than it says.
std::optional<std::vector<std::string>> absolutePathComponents(std::string_view path);

// "/" followed by the first k components, for k from 0 to n, root first: (Library, Caches) gives "/",
// "/Library", "/Library/Caches".
std::vector<std::string> ancestorPaths(const std::vector<std::string>& components);

// The last component, trailing "/" ignored ("/A/Foo.app/" → "Foo.app"); "/" for the root itself.
std::string_view lastPathComponent(std::string_view path);

// What follows the last "." of the last component ("Foo.app" → "app"); empty when there is none or the
// only dot starts the name (".app" is a hidden file, not an extension).
std::string_view pathExtension(std::string_view path);

// The last component without its extension and the dot before it ("Foo.app" → "Foo").
std::string_view lastPathComponentWithoutExtension(std::string_view path);

}  // namespace ostrakit
