#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/SignatureRecord.hpp"

namespace velmora::platform {

class CodeRequirementError : public std::runtime_error {
  public:
    enum class Kind {
        // The text does not follow the requirement language.
        syntax,
        // Well-formed, but uses a clause this evaluator does not know.
        unsupported,
    };

    CodeRequirementError(Kind kind, std::string message)
        : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// A compiled code requirement in the Mac's requirement language, evaluated against signature records.
//
// The language as far as this system writes it:
//   expr     := and-expr { "or" and-expr }
//   and-expr := unary { "and" unary }
//   unary    := "!" unary | "(" expr ")" | clause
//   clause   := "anchor" "apple" ["generic"]
//             | "identifier" ["="] value
//             | ("certificate" | "cert") slot "[" key "]" match
//             | "entitlement" "[" string "]" match
//             | "notarized"
//   slot     := "leaf" | "root" | "anchor" | integer      (0 is the leaf, -1 the anchor)
//   key      := "subject." name | "field." dotted-OID
//   match    := "exists" | "absent" | "=" value
// A value is a double-quoted string (backslash escapes the next character) or a bare word.
// "!" binds tighter than "and", "and" tighter than "or", as on a Mac.
class CodeRequirement {
  public:
    // "!", "(", "and" and "or" together, at most; real requirements use a handful.
    static constexpr std::size_t maxOperators = 256;

    // Throws CodeRequirementError with a German text naming the position of the fault.
    static CodeRequirement parse(std::string_view text);

    // False for an invalid signature, whatever the requirement says.
    bool isSatisfiedBy(const SignatureRecord& record) const;

    const std::string& text() const { return text_; }

    struct Node;

  private:
    CodeRequirement(std::string text, std::shared_ptr<const Node> root)
        : text_(std::move(text)), root_(std::move(root)) {}

    std::string text_;
    std::shared_ptr<const Node> root_;
};

// A blob in the shape of a compiled requirement (0xfade0c00 magic, length) around the requirement text,
// as a TCC database keeps one beside a decision; nothing here compiles requirements, and nothing reads
// the blob back.
std::string requirementBlob(std::string_view requirementText);

}  // namespace velmora::platform
