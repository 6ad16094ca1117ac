/*
 * Builds the store's own errors: each factory composes the German what() text from its cause,
 * while kind, path and cause are kept apart so that errors compare by them rather than by text.
 */
#include "Ostrakit/History/SnapshotStoreError.hpp"

namespace ostrakit {

SnapshotStoreError::SnapshotStoreError(Kind kind, std::string path, std::string underlying,
                                       const std::string& text)
    : std::runtime_error(text), kind_(kind), path_(std::move(path)), underlying_(std::move(underlying)) {}

SnapshotStoreError SnapshotStoreError::storeUnavailable(std::string path, std::string underlying) {
    // The path appears both in the text and in path(); it is moved into the member only after the
    // text has been built from it.
    const std::string text =
        "Der Verlauf unter „" + path + "“ konnte nicht geöffnet werden: " + underlying;
    return SnapshotStoreError(Kind::storeUnavailable, std::move(path), std::move(underlying), text);
}

SnapshotStoreError SnapshotStoreError::encodingFailed(std::string underlying) {
    const std::string text = "Der Verlauf konnte nicht gespeichert werden: " + underlying;
    // Errors other than storeUnavailable always carry an empty path.
    return SnapshotStoreError(Kind::encodingFailed, {}, std::move(underlying), text);
}

SnapshotStoreError SnapshotStoreError::decodingFailed(std::string underlying) {
    const std::string text = "Der gespeicherte Verlauf ist nicht lesbar: " + underlying;
    return SnapshotStoreError(Kind::decodingFailed, {}, std::move(underlying), text);
}

}  // namespace ostrakit
