/*
 * Rates the interpreter that runs a script program, renders its command line for display, and
 * hashes and JSON-codes the record and its resolved env program. originOf rates one path with its
 * signature. interpreterOrigin applies originOf to the interpreter itself, or, for an env command,
 * to the program env resolved, but only behind a verified "/usr/bin/env". commandLine joins the
 * interpreter and its arguments through appendEscaped, which turns C0, DEL and C1 control
 * characters into visible escapes. The trusted-kind set is built once and shared by every call.
 */
#include "Ostrakit/Records/ProgramScript.hpp"

#include <cstdint>
#include <cstdio>

#include "Ostrakit/Records/ShebangLine.hpp"
#include "Support/Hasher.hpp"

namespace ostrakit {

namespace {

// Appends text with its control characters (general category Cc) escaped. Bytes that are not UTF-8 pass
// through unchanged; they are no control characters.
void appendEscaped(std::string& out, std::string_view text) {
    // The loop walks bytes, not code points. Multibyte characters other than C2 80 to C2 9F are
    // copied byte by byte.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        // 0x100 lies outside every control value and marks a byte to copy as is.
        std::uint32_t control = 0x100;
        if (byte < 0x20 || byte == 0x7F) {
            // C0 controls and DEL keep their byte value as the code point, for example ESC as
            // 0x1B.
            control = byte;
        } else if (byte == 0xC2 && at + 1 < text.size()) {
            // U+0080 to U+009F are encoded as C2 80 to C2 9F.
            const auto next = static_cast<std::uint8_t>(text[at + 1]);
            // Any other byte after C2, as in C2 A9, is no control. C2 is copied now and the next
            // byte on the next turn.
            if (next >= 0x80 && next <= 0x9F) {
                control = next;
                // Skips the second byte of the pair, so it is not copied after its escape.
                ++at;
            }
        }
        if (control == 0x100) {
            out.push_back(text[at]);
            continue;
        }
        char escape[12];
        switch (control) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                std::snprintf(escape, sizeof escape, control < 0x80 ? "\\u{%02X}" : "\\u{%04X}", control);
                out += escape;
        }
    }
}

}  // namespace

const std::set<SigningInfo::Kind>& ProgramScript::trustedKinds() {
    // The set is created with new and never deleted, so it stays usable during static destruction
    // at program exit.
    static const std::set<SigningInfo::Kind>& kinds =
        *new std::set<SigningInfo::Kind>{
        SigningInfo::Kind::appStore, SigningInfo::Kind::developerID, SigningInfo::Kind::development};
    return kinds;
}

ProgramScript::InterpreterOrigin ProgramScript::originOf(std::string_view path,
                                                         const std::optional<SigningInfo>& signing) {
    // A relative path is rated unknown before its signature is looked at. For example, "python3"
    // with an apple signature is still unknown.
    if (!path.starts_with('/') || !signing || signing->kind == SigningInfo::Kind::unknown) {
        return InterpreterOrigin::unknown;
    }
    // Apple counts as verified here even though trustedKinds does not list it.
    if (signing->kind == SigningInfo::Kind::apple || trustedKinds().contains(signing->kind)) {
        return InterpreterOrigin::verified;
    }
    if (signing->kind == SigningInfo::Kind::adHoc) {
        return InterpreterOrigin::adHoc;
    }
    // Any kind not named above is rated unknown.
    return InterpreterOrigin::unknown;
}

ProgramScript::InterpreterOrigin ProgramScript::interpreterOrigin() const {
    const InterpreterOrigin own = originOf(interpreter, interpreterSigning);
    // For an interpreter that is not env, its own file's rating is the answer.
    if (!isEnvCommand(interpreter)) {
        return own;
    }
    // All three must hold: the interpreter is exactly "/usr/bin/env", its own rating is verified,
    // and a program was resolved. A developer-signed "/usr/local/bin/env" still yields unknown.
    if (interpreter != "/usr/bin/env" || own != InterpreterOrigin::verified || !resolvedEnvProgram) {
        return InterpreterOrigin::unknown;
    }
    // The result is the resolved program's own rating, so an ad-hoc-signed program behind a
    // verified env rates adHoc.
    return originOf(resolvedEnvProgram->path, resolvedEnvProgram->signing);
}

std::string ProgramScript::commandLine() const {
    std::string line;
    appendEscaped(line, interpreter);
    for (const auto& argument : arguments) {
        // Arguments that contain spaces are not quoted, so word boundaries cannot be recovered
        // from the text.
        line.push_back(' ');
        appendEscaped(line, argument);
    }
    return line;
}

}  // namespace ostrakit

using ostrakit::ProgramScript;

std::size_t std::hash<ProgramScript::ResolvedProgram>::operator()(
    const ProgramScript::ResolvedProgram& value) const {
    return velmora::support::Hasher{}.add(value.path).add(value.signing).value();
}

std::size_t std::hash<ProgramScript>::operator()(const ProgramScript& value) const {
    // Hashes the same four fields the defaulted == compares, so equal scripts hash alike.
    return velmora::support::Hasher{}
        .add(value.interpreter)
        .add(value.arguments)
        .add(value.interpreterSigning)
        .add(value.resolvedEnvProgram)
        .value();
}

namespace velmora::support {

Json JsonCoding<ProgramScript::ResolvedProgram>::encode(const ProgramScript::ResolvedProgram& value) {
    JsonObjectEncoder out;
    out.encode("path", value.path).encodeIfPresent("signing", value.signing);
    return std::move(out).finish();
}

ProgramScript::ResolvedProgram JsonCoding<ProgramScript::ResolvedProgram>::decode(
    const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    return ProgramScript::ResolvedProgram{
        .path = object.decode<std::string>("path"),
        .signing = object.decodeIfPresent<ostrakit::SigningInfo>("signing"),
    };
}

Json JsonCoding<ProgramScript>::encode(const ProgramScript& value) {
    JsonObjectEncoder out;
    // "arguments" is written even when empty. The two optional fields are left out when absent.
    out.encode("interpreter", value.interpreter)
        .encode("arguments", value.arguments)
        .encodeIfPresent("interpreterSigning", value.interpreterSigning)
        .encodeIfPresent("resolvedEnvProgram", value.resolvedEnvProgram);
    return std::move(out).finish();
}

ProgramScript JsonCoding<ProgramScript>::decode(const JsonDecoder& decoder) {
    const JsonKeyedDecoder object = decoder.object();
    // Only "interpreter" is required. A missing "arguments" reads as an empty list.
    return ProgramScript{
        .interpreter = object.decode<std::string>("interpreter"),
        .arguments = object.decodeIfPresent<std::vector<std::string>>("arguments")
                         .value_or(std::vector<std::string>{}),
        .interpreterSigning = object.decodeIfPresent<ostrakit::SigningInfo>("interpreterSigning"),
        .resolvedEnvProgram = object.decodeIfPresent<ProgramScript::ResolvedProgram>("resolvedEnvProgram"),
    };
}

}  // namespace velmora::support
