/*
 * Builds the three error cases, each description being the shared prefix followed by the case's
 * own wording; only dumpFailed keeps a text, which equality compares.
 */
#include "Ostrakit/HelperClient/BTMSourceError.hpp"

namespace ostrakit {

namespace {
constexpr const char* prefix = "Hintergrund-Items nicht lesbar: ";
}

BTMSourceError BTMSourceError::dumpFailed(std::string text) {
    // Built before the move below, which leaves text empty.
    const std::string description = prefix + text;
    return BTMSourceError(Kind::dumpFailed, std::move(text), description);
}

BTMSourceError BTMSourceError::helperUnavailable() {
    return BTMSourceError(Kind::helperUnavailable, {}, std::string(prefix) + "Helper nicht erreichbar");
}

BTMSourceError BTMSourceError::unparseableDump() {
    return BTMSourceError(Kind::unparseableDump, {},
                          std::string(prefix) + "unerwartetes Ausgabeformat von sfltool dumpbtm");
}

}  // namespace ostrakit
