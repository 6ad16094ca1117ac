/*
 * Hashing and JSON coding for AppOrigin. The hash mixes in which case is held, plus the cask for
 * Homebrew. Encoding visits the held case and writes it as a one-key object named after the case;
 * only Homebrew puts a value inside. Decoding picks the builder for the one case key it finds in a
 * table of case names.
 */
#include "Ostrakit/Records/AppOrigin.hpp"

#include "Support/Hasher.hpp"

using ostrakit::AppOrigin;

std::size_t std::hash<AppOrigin>::operator()(const AppOrigin& value) const {
    velmora::support::Hasher hasher;
    // The variant index alone tells the payload-free cases apart: Apple (index 2) and Direct
    // (index 3) feed different numbers, though neither adds anything more.
    hasher.add(value.value.index());
    if (const auto* homebrew = std::get_if<AppOrigin::Homebrew>(&value.value)) {
        hasher.add(homebrew->cask);
    }
    return hasher.value();
}

namespace velmora::support {

Json JsonCoding<AppOrigin>::encode(const AppOrigin& value) {
    return std::visit(
        [](const auto& c) -> Json {
            using Case = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<Case, AppOrigin::AppStore>) {
                return encodeEnumCase("appStore");
            } else if constexpr (std::is_same_v<Case, AppOrigin::Homebrew>) {
                JsonObjectEncoder values;
                values.encode("cask", c.cask);
                return encodeEnumCase("homebrew", std::move(values).finish());
            } else if constexpr (std::is_same_v<Case, AppOrigin::Apple>) {
                return encodeEnumCase("apple");
            } else if constexpr (std::is_same_v<Case, AppOrigin::Direct>) {
                return encodeEnumCase("direct");
            } else {
                // Every other alternative is tested above, so only Unverified reaches this branch.
                return encodeEnumCase("unverified");
            }
        },
        value.value);
}

AppOrigin JsonCoding<AppOrigin>::decode(const JsonDecoder& decoder) {
    return decodeEnumCases<AppOrigin>(
        decoder,
        {
            {"appStore", [](const JsonKeyedDecoder&) { return AppOrigin{AppOrigin::AppStore{}}; }},
            {"homebrew",
             [](const JsonKeyedDecoder& values) {
                 // Only the homebrew case reads its inner object, where "cask" is required; the
                 // other builders ignore what their key holds.
                 return AppOrigin{AppOrigin::Homebrew{values.decode<std::string>("cask")}};
             }},
            {"apple", [](const JsonKeyedDecoder&) { return AppOrigin{AppOrigin::Apple{}}; }},
            {"direct", [](const JsonKeyedDecoder&) { return AppOrigin{AppOrigin::Direct{}}; }},
            {"unverified", [](const JsonKeyedDecoder&) { return AppOrigin{AppOrigin::Unverified{}}; }},
        });
}

}  // namespace velmora::support
