/*
 * Parses a textual code requirement into an immutable syntax tree and evaluates that tree against
 * a SignatureRecord. tokenize turns the text into Tokens that carry byte offsets and always end
 * with an end token. Parser consumes them by recursive descent, one method per precedence level
 * (or, and, unary, clause), and counts operators against CodeRequirement::maxOperators. evaluate
 * then visits the Node variant recursively. Malformed text throws CodeRequirementError of kind
 * syntax, and a recognised but unhandled clause throws kind unsupported. requirementBlob
 * separately wraps raw requirement text in a big-endian magic-and-length header.
 */
#include "Platform/CodeRequirement.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace velmora::platform {

namespace {

// For a string token, text holds the unescaped contents, and offset points at the opening quote;
// offset is zero-based and syntaxError reports it one-based.
struct Token {
    enum class Kind { word, string, open, close, openBracket, closeBracket, bang, equals, end };
    Kind kind;
    std::string text;
    std::size_t offset;
};

// The set of characters a bare word may contain. It includes '.', '-', '@' and '*', so dotted
// names such as subject.CN, field.1.2.3 or a negative slot like -2 each lex as a single word.
bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '+' || c == '@' || c == '*';
}

// Converts the zero-based offset to a one-based position, so a fault at offset 0 is reported as
// position 1.
[[noreturn]] void syntaxError(std::size_t offset, std::string_view what) {
    throw CodeRequirementError(
        CodeRequirementError::Kind::syntax,
        "Ungültige Code-Anforderung an Stelle " + std::to_string(offset + 1) + ": " + std::string(what));
}

// Whitespace only separates tokens. Each of ( ) [ ] ! = becomes its own token, a double quote
// starts a string, and any other run of word characters becomes a word, so "a=b" yields word a,
// equals, word b.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        std::size_t start = i;
        switch (c) {
            case '(':
                tokens.push_back({Token::Kind::open, "(", start});
                ++i;
                continue;
            case ')':
                tokens.push_back({Token::Kind::close, ")", start});
                ++i;
                continue;
            case '[':
                tokens.push_back({Token::Kind::openBracket, "[", start});
                ++i;
                continue;
            case ']':
                tokens.push_back({Token::Kind::closeBracket, "]", start});
                ++i;
                continue;
            case '!':
                tokens.push_back({Token::Kind::bang, "!", start});
                ++i;
                continue;
            case '=':
                tokens.push_back({Token::Kind::equals, "=", start});
                ++i;
                continue;
            case '"': {
                std::string value;
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    char d = text[i++];
                    if (d == '\\') {
                        if (i == text.size()) {
                            break;
                        }
                        value += text[i++];
                    } else if (d == '"') {
                        closed = true;
                        break;
                    } else {
                        value += d;
                    }
                }
                if (!closed) {
                    syntaxError(start, "Zeichenkette ohne Ende");
                }
                tokens.push_back({Token::Kind::string, std::move(value), start});
                continue;
            }
            default:
                break;
        }
        // Reached only for characters that are not punctuation handled above; a character such as
        // '<' or ',' throws here with its own offset.
        if (!isWordCharacter(c)) {
            syntaxError(start, std::string("unerwartetes Zeichen '") + c + "'");
        }
        while (i < text.size() && isWordCharacter(text[i])) {
            ++i;
        }
        tokens.push_back({Token::Kind::word, std::string(text.substr(start, i - start)), start});
    }
    // The end token's offset is text.size(), so a fault at the end of the input reports one past
    // the last character. Parser::next depends on this token always being last.
    tokens.push_back({Token::Kind::end, "", text.size()});
    return tokens;
}

}  // namespace

// The syntax tree. Kept private to this file; the header only names it.
struct CodeRequirement::Node {
    struct Not {
        std::shared_ptr<const Node> operand;
    };
    struct And {
        std::shared_ptr<const Node> left, right;
    };
    struct Or {
        std::shared_ptr<const Node> left, right;
    };
    struct AnchorApple {
        bool generic;
    };
    struct Identifier {
        std::string value;
    };
    // For exists and absent the value stays empty; only equals compares it.
    struct Match {
        enum class Op { exists, absent, equals } op;
        std::string value;
    };
    struct CertificateField {
        int slot;      // >= 0 from the leaf, < 0 from the anchor
        bool subject;  // subject name component, else extension field by OID
        std::string key;
        Match match;
    };
    struct Entitlement {
        std::string key;
        Match match;
    };
    struct Notarized {};

    // Children are held as shared_ptr<const Node>, so the tree is never modified after parsing,
    // and copies of a CodeRequirement share one tree.
    std::variant<Not, And, Or, AnchorApple, Identifier, CertificateField, Entitlement, Notarized> value;
};

namespace {

using Node = CodeRequirement::Node;
using NodePtr = std::shared_ptr<const Node>;

// Reads the token vector from left to right; position_ indexes the current token and only moves
// forward.
class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // The whole input must be consumed. In "notarized notarized", the second word is left over and
    // throws at its offset.
    NodePtr parseAll() {
        NodePtr root = parseOr();
        if (peek().kind != Token::Kind::end) {
            syntaxError(peek().offset, "unerwartet „" + peek().text + "“");
        }
        return root;
    }

  private:
    const Token& peek() const { return tokens_[position_]; }
    // Returns the current token by value and advances, but stays on the final end token, so
    // repeated calls at the end keep returning end instead of indexing past the vector.
    Token next() { return tokens_[position_ < tokens_.size() - 1 ? position_++ : position_]; }
    bool peekWord(std::string_view word) const {
        return peek().kind == Token::Kind::word && peek().text == word;
    }
    void expect(Token::Kind kind, std::string_view what) {
        if (peek().kind != kind) {
            syntaxError(peek().offset, std::string(what) + " erwartet");
        }
        next();
    }

    // Parsing, evaluating and freeing the tree each recurse once per level, and no level comes without
    // an operator or a parenthesis; counting them bounds every one of those recursions.
    void countOperator() {
        // The count is a running total over the whole parse, not a depth, so it also bounds
        // nesting. For example, 257 consecutive "!" throw at the 257th.
        if (++operators_ > CodeRequirement::maxOperators) {
            syntaxError(peek().offset, "zu viele Verknüpfungen (höchstens " +
                                           std::to_string(CodeRequirement::maxOperators) + ")");
        }
    }

    // Wraps any one variant alternative into a new immutable Node.
    static NodePtr make(auto value) { return std::make_shared<const Node>(Node{std::move(value)}); }

    // Builds left-associative trees: "a or b or c" becomes Or(Or(a, b), c). Each operand comes
    // from parseAnd, which gives "and" the tighter binding.
    NodePtr parseOr() {
        NodePtr left = parseAnd();
        while (peekWord("or")) {
            next();
            countOperator();
            left = make(Node::Or{left, parseAnd()});
        }
        return left;
    }

    NodePtr parseAnd() {
        NodePtr left = parseUnary();
        while (peekWord("and")) {
            next();
            countOperator();
            left = make(Node::And{left, parseUnary()});
        }
        return left;
    }

    // "!" applies to one unary only, so "!a and b" is And(Not(a), b). A parenthesis adds no node
    // of its own and returns the inner tree, but it still counts as an operator so that nesting
    // stays bounded.
    NodePtr parseUnary() {
        if (peek().kind == Token::Kind::bang) {
            countOperator();
            next();
            return make(Node::Not{parseUnary()});
        }
        if (peek().kind == Token::Kind::open) {
            countOperator();
            next();
            NodePtr inner = parseOr();
            expect(Token::Kind::close, "„)“");
            return inner;
        }
        return parseClause();
    }

    // Accepts a quoted string or a bare word. A word such as exists is therefore also accepted as
    // a plain value here.
    std::string parseValue() {
        const Token& token = peek();
        if (token.kind != Token::Kind::string && token.kind != Token::Kind::word) {
            syntaxError(token.offset, "Wert erwartet");
        }
        return next().text;
    }

    Node::Match parseMatch() {
        if (peekWord("exists")) {
            next();
            return {Node::Match::Op::exists, {}};
        }
        if (peekWord("absent")) {
            next();
            return {Node::Match::Op::absent, {}};
        }
        if (peek().kind == Token::Kind::equals) {
            next();
            return {Node::Match::Op::equals, parseValue()};
        }
        // syntaxError never returns, so control does not fall off the end of this function.
        syntaxError(peek().offset, "„exists“, „absent“ oder „=“ erwartet");
    }

    // Maps leaf to 0 and root or anchor to -1; anything else must be a whole decimal integer.
    // std::from_chars accepts a leading minus, so "-2" is valid, while "+1" and "1x" are rejected.
    int parseSlot() {
        const Token token = next();
        if (token.kind != Token::Kind::word) {
            syntaxError(token.offset, "Zertifikatsposition erwartet");
        }
        if (token.text == "leaf") {
            return 0;
        }
        if (token.text == "root" || token.text == "anchor") {
            return -1;
        }
        int slot = 0;
        auto [end, error] = std::from_chars(token.text.data(), token.text.data() + token.text.size(), slot);
        if (error != std::errc{} || end != token.text.data() + token.text.size()) {
            syntaxError(token.offset, "Zertifikatsposition erwartet");
        }
        return slot;
    }

    NodePtr parseClause() {
        const Token token = next();
        if (token.kind != Token::Kind::word) {
            syntaxError(token.offset, "Bedingung erwartet");
        }
        // Any anchor other than "anchor apple" is reported as unsupported rather than as a syntax
        // fault, at the position of the token after anchor.
        if (token.text == "anchor") {
            if (!peekWord("apple")) {
                throw CodeRequirementError(CodeRequirementError::Kind::unsupported,
                                           "Code-Anforderung nicht unterstützt an Stelle " +
                                               std::to_string(peek().offset + 1) +
                                               ": nur „anchor apple“ und „anchor apple generic“");
            }
            next();
            bool generic = peekWord("generic");
            if (generic) {
                next();
            }
            return make(Node::AnchorApple{generic});
        }
        // The "=" is optional, so identifier x and identifier = x give the same node.
        if (token.text == "identifier") {
            if (peek().kind == Token::Kind::equals) {
                next();
            }
            return make(Node::Identifier{parseValue()});
        }
        if (token.text == "certificate" || token.text == "cert") {
            int slot = parseSlot();
            expect(Token::Kind::openBracket, "„[“");
            const Token key = next();
            if (key.kind != Token::Kind::word && key.kind != Token::Kind::string) {
                syntaxError(key.offset, "Zertifikatsfeld erwartet");
            }
            Node::CertificateField field{slot, false, {}, {}};
            // A prefix with nothing after it, such as "subject." alone, falls through to
            // unsupported. "subject.CN" stores key CN, and "field.1.2.3" stores key 1.2.3.
            if (key.text.starts_with("subject.") && key.text.size() > 8) {
                field.subject = true;
                field.key = key.text.substr(8);
            } else if (key.text.starts_with("field.") && key.text.size() > 6) {
                field.key = key.text.substr(6);
            } else {
                throw CodeRequirementError(CodeRequirementError::Kind::unsupported,
                                           "Code-Anforderung nicht unterstützt an Stelle " +
                                               std::to_string(key.offset + 1) + ": Zertifikatsfeld „" +
                                               key.text + "“");
            }
            expect(Token::Kind::closeBracket, "„]“");
            field.match = parseMatch();
            return make(std::move(field));
        }
        // The key goes through parseValue, so a bare word is accepted as well as a quoted string.
        if (token.text == "entitlement") {
            expect(Token::Kind::openBracket, "„[“");
            Node::Entitlement entitlement{parseValue(), {}};
            expect(Token::Kind::closeBracket, "„]“");
            entitlement.match = parseMatch();
            return make(std::move(entitlement));
        }
        if (token.text == "notarized") {
            return make(Node::Notarized{});
        }
        // Any other leading word, a known-looking one or not, ends up here as unsupported.
        throw CodeRequirementError(CodeRequirementError::Kind::unsupported,
                                   "Code-Anforderung nicht unterstützt an Stelle " +
                                       std::to_string(token.offset + 1) + ": „" + token.text + "“");
    }

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    std::size_t operators_ = 0;
};

// absent holds only when there is no value at all. equals requires a value that is byte-for-byte
// identical, so an empty string still counts as present.
bool matches(const Node::Match& match, const std::optional<std::string>& value) {
    switch (match.op) {
        case Node::Match::Op::exists:
            return value.has_value();
        case Node::Match::Op::absent:
            return !value.has_value();
        case Node::Match::Op::equals:
            return value.has_value() && *value == match.value;
    }
    return false;
}

// Non-negative slots count from the leaf at index 0, and negative slots count back from the end.
// With 3 certificates, slot -1 is index 2, -3 is index 0, and -4 or 3 give nullptr.
const CertificateRecord* certificateAt(const SignatureRecord& record, int slot) {
    const auto count = static_cast<int>(record.certificates.size());
    int index = slot >= 0 ? slot : count + slot;
    if (index < 0 || index >= count) {
        return nullptr;
    }
    return &record.certificates[static_cast<std::size_t>(index)];
}

// Turns a map miss into nullopt, so that matches can tell a missing key apart from a present empty
// one.
std::optional<std::string> lookup(const std::map<std::string, std::string>& map, const std::string& key) {
    auto found = map.find(key);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}

// If the entitlements are not a JSON object, for example null, every key reads as absent.
std::optional<std::string> entitlementText(const SignatureRecord& record, const std::string& key) {
    if (!record.entitlements.is_object()) {
        return std::nullopt;
    }
    auto found = record.entitlements.find(key);
    if (found == record.entitlements.end()) {
        return std::nullopt;
    }
    if (found->is_string()) {
        return found->get<std::string>();
    }
    // Booleans and numbers compare by their JSON spelling (true, 1); containers only exist.
    return found->dump();
}

// And and Or short-circuit, so the right subtree is only visited when it can change the result.
// Recursion depth follows the tree depth, which the parser's operator limit bounds.
bool evaluate(const Node& node, const SignatureRecord& record) {
    return std::visit(
        [&](const auto& clause) -> bool {
            using T = std::decay_t<decltype(clause)>;
            if constexpr (std::is_same_v<T, Node::Not>) {
                return !evaluate(*clause.operand, record);
            } else if constexpr (std::is_same_v<T, Node::And>) {
                return evaluate(*clause.left, record) && evaluate(*clause.right, record);
            } else if constexpr (std::is_same_v<T, Node::Or>) {
                return evaluate(*clause.left, record) || evaluate(*clause.right, record);
            } else if constexpr (std::is_same_v<T, Node::AnchorApple>) {
                // Apple's own code also satisfies "anchor apple generic"; the reverse does not hold.
                return record.anchor == SignatureRecord::Anchor::apple ||
                       (clause.generic && record.anchor == SignatureRecord::Anchor::appleGeneric);
            } else if constexpr (std::is_same_v<T, Node::Identifier>) {
                // Plain string equality: case-sensitive, with no pattern matching.
                return record.identifier == clause.value;
            } else if constexpr (std::is_same_v<T, Node::CertificateField>) {
                // A slot beyond the chain makes the clause false, even for an "absent" match.
                const CertificateRecord* certificate = certificateAt(record, clause.slot);
                if (certificate == nullptr) {
                    return false;
                }
                if (clause.subject) {
                    return matches(clause.match, lookup(certificate->subject, clause.key));
                }
                // Extensions are known by presence; their content is not recorded.
                return matches(clause.match, certificate->fields.contains(clause.key)
                                                 ? std::optional<std::string>(std::string())
                                                 : std::nullopt);
            } else if constexpr (std::is_same_v<T, Node::Entitlement>) {
                return matches(clause.match, entitlementText(record, clause.key));
            } else {
                // The only remaining alternative is Notarized.
                return record.notarized;
            }
        },
        node.value);
}

}  // namespace

// The original text is kept verbatim, including whitespace, for text(). Any parse fault throws
// before a CodeRequirement exists.
CodeRequirement CodeRequirement::parse(std::string_view text) {
    Parser parser(tokenize(text));
    NodePtr root = parser.parseAll();
    return CodeRequirement(std::string(text), std::move(root));
}

// The status is checked first, so the tree is never evaluated for a signature that is not valid.
bool CodeRequirement::isSatisfiedBy(const SignatureRecord& record) const {
    return record.status == SignatureRecord::Status::valid && evaluate(*root_, record);
}

// Layout: a 4-byte magic, then a 4-byte big-endian length that counts the 8 header bytes plus the
// text, then the text with no terminator. A 10-character text gives a length field of 18 and an
// 18-byte blob.
std::string requirementBlob(std::string_view requirementText) {
    std::string blob;
    const auto appendBig32 = [&blob](std::uint32_t value) {
        // Shifts of 24, 16, 8 and 0 write the most significant byte first.
        for (int shift = 24; shift >= 0; shift -= 8) {
            blob += static_cast<char>((value >> shift) & 0xff);
        }
    };
    appendBig32(0xfade0c00);
    appendBig32(static_cast<std::uint32_t>(8 + requirementText.size()));
    blob += requirementText;
    return blob;
}

}  // namespace velmora::platform
