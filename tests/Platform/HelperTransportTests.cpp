/*
 * Tests the helper wire format, in which each message is a 4-byte big-endian length followed by
 * that many bytes of JSON, written and read through FramedSocket. SocketPair puts a FramedSocket
 * on one end of a Unix socket pair and keeps the other end as a raw descriptor. Tests can
 * therefore write exact bytes and close that end to mark the end of the stream. The cases cover a
 * framing round trip, broken frames with their error kinds, a nesting cap that ignores brackets
 * inside strings, the shapes accepted as requests and replies, and sending to a peer that is gone.
 */
#include "Platform/HelperTransport.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

using support::Json;

struct SocketPair {
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        reader = std::make_unique<FramedSocket>(fds[0]);
        writerFd = fds[1];
    }
    ~SocketPair() {
        if (writerFd >= 0) {
            ::close(writerFd);
        }
    }
    void write(std::string_view bytes) {
        ASSERT_EQ(::write(writerFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Closing gives the reader end of stream, and -1 keeps the destructor from closing the
    // descriptor a second time.
    void closeWriter() {
        ::close(writerFd);
        writerFd = -1;
    }

    std::unique_ptr<FramedSocket> reader;
    int writerFd = -1;
};

// Most significant byte first, so a length of 300 gives the bytes 0, 0, 1, 44.
std::string lengthPrefix(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xff),
            static_cast<char>((length >> 8) & 0xff), static_cast<char>(length & 0xff)};
}

TEST(HelperTransportTests, FramesAreLengthPrefixedJson) {
    const HelperWireRequest request{
        7, "bootoutWithPlistPath:reply:", Json::array({"/Library/LaunchDaemons/ä.plist"})};
    // The frame is compared byte for byte, so the encoder must write the keys in the order id,
    // sel, args, use no spaces, and keep ä as raw UTF-8 rather than escaping it.
    const std::string text =
        R"({"id":7,"sel":"bootoutWithPlistPath:reply:","args":["/Library/LaunchDaemons/ä.plist"]})";
    EXPECT_EQ(helperwire::frame(helperwire::encode(request)),
              lengthPrefix(static_cast<std::uint32_t>(text.size())) + text);

    SocketPair pair;
    pair.write(helperwire::frame(helperwire::encode(request)));
    pair.write(helperwire::frame(helperwire::encode(HelperWireReply{7, Json::array({nullptr, "Fehler"})})));
    pair.closeWriter();
    // Both frames come off one stream in the order they were written.
    EXPECT_EQ(helperwire::decodeRequest(*pair.reader->receive()), request);
    EXPECT_EQ(helperwire::decodeReply(*pair.reader->receive()),
              (HelperWireReply{7, Json::array({nullptr, "Fehler"})}));
    // The peer's orderly end between two frames.
    EXPECT_EQ(pair.reader->receive(), std::nullopt);
}

TEST(HelperTransportTests, BrokenFramesEndTheConnection) {
    struct Case {
        const char* name;
        std::string bytes;
        HelperTransportError::Kind kind;
    };
    // The oversized case sends no body, so it is refused from the length alone. A body cut off
    // after 5 of 10 bytes, or a length cut off after 2 of 4 bytes, is an io error. An end between
    // frames, by contrast, gives nullopt.
    const std::vector<Case> cases = {
        {"length above the limit", lengthPrefix(helperwire::maxMessageBytes + 1),
         HelperTransportError::Kind::oversized},
        {"no JSON", lengthPrefix(5) + "hallo", HelperTransportError::Kind::malformed},
        {"ill-formed UTF-8", lengthPrefix(4) + "\"\xff\xfe\"", HelperTransportError::Kind::malformed},
        {"cut off in the body", lengthPrefix(10) + "{\"id\"", HelperTransportError::Kind::io},
        {"cut off in the length", std::string("\0\0", 2), HelperTransportError::Kind::io},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        pair.write(c.bytes);
        pair.closeWriter();
        // receive must throw. Returning normally means the broken frame was accepted.
        try {
            pair.reader->receive();
            ADD_FAILURE() << "accepted";
        } catch (const HelperTransportError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

TEST(HelperTransportTests, NestingIsCappedAndCountedOutsideTextsOnly) {
    // nested(2) gives [[]], and objects(2) gives {"a":{"a":1}}.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto objects = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) {
            text += "{\"a\":";
        }
        return text + "1" + std::string(depth, '}');
    };
    // The cap is exact: a depth equal to the limit passes, and one more is refused as malformed.
    const std::size_t limit = helperwire::maxNestingDepth;
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"arrays at the limit", nested(limit), true},
        {"arrays one deeper", nested(limit + 1), false},
        {"objects at the limit", objects(limit), true},
        {"objects one deeper", objects(limit + 1), false},
        {"brackets in a text", "[\"" + std::string(1000, '[') + "\"]", true},
        {"an escaped quote does not end the text", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        pair.write(lengthPrefix(static_cast<std::uint32_t>(c.text.size())) + c.text);
        pair.closeWriter();
        if (c.accepted) {
            // An accepted frame must match what Json::parse makes of the same text.
            EXPECT_EQ(pair.reader->receive(), Json::parse(c.text));
            continue;
        }
        try {
            pair.reader->receive();
            ADD_FAILURE() << "accepted";
        } catch (const HelperTransportError& error) {
            EXPECT_EQ(error.kind(), HelperTransportError::Kind::malformed);
        }
    }
}

TEST(HelperTransportTests, MessagesOfAnotherShapeAreNotRequests) {
    // Each message is valid JSON of the wrong shape, and decodeRequest returns nullopt for it
    // rather than throwing. "extra key" shows that only the exact key set is accepted.
    const std::vector<std::pair<const char*, Json>> refused = {
        {"not an object", Json::array({1, "x", Json::array()})},
        {"negative id", Json::parse(R"({"id":-1,"sel":"x","args":[]})")},
        {"fractional id", Json::parse(R"({"id":1.5,"sel":"x","args":[]})")},
        {"id as text", Json::parse(R"({"id":"1","sel":"x","args":[]})")},
        {"selector not text", Json::parse(R"({"id":1,"sel":5,"args":[]})")},
        {"arguments not a list", Json::parse(R"({"id":1,"sel":"x","args":{}})")},
        {"missing arguments", Json::parse(R"({"id":1,"sel":"x"})")},
        {"extra key", Json::parse(R"({"id":1,"sel":"x","args":[],"more":0})")},
    };
    for (const auto& [name, message] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(helperwire::decodeRequest(message), std::nullopt);
    }
    // A reply must carry an array and no sel key.
    EXPECT_EQ(helperwire::decodeReply(Json::parse(R"({"id":1,"reply":"x"})")), std::nullopt);
    EXPECT_EQ(helperwire::decodeReply(Json::parse(R"({"id":1,"reply":[],"sel":"x"})")), std::nullopt);
    // 18446744073709551615 is 2^64 − 1, so reply ids cover the whole unsigned 64-bit range.
    EXPECT_EQ(helperwire::decodeReply(Json::parse(R"({"id":18446744073709551615,"reply":[2]})"))->id,
              18446744073709551615ULL);
}

TEST(HelperTransportTests, SendingToAGonePeerFailsWithoutASignal) {
    SocketPair pair;
    // writer now holds this descriptor, and writerFd is set to -1 so the pair's destructor does
    // not close it as well.
    FramedSocket writer(pair.writerFd);
    pair.writerFd = -1;
    // Destroying the reader ends the other side of the connection before the send.
    pair.reader.reset();
    // SIGPIPE would end the test program here.
    EXPECT_FALSE(writer.send(Json::object({{"id", 1}, {"reply", Json::array()}})));
}

}  // namespace
}  // namespace velmora::platform
