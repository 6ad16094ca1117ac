/*
 * Tests HelperListener, which accepts Unix-socket connections, checks each peer's code signature
 * against a requirement, asks a delegate whether to accept, and then passes framed requests to an
 * exported handler object. The suite hashes this test program once and builds one shared
 * CodeSigning on a root kept at the same path. Each test rebuilds that root, records a signature
 * for the hash, binds the socket and resumes the listener. FakeHandler and RecordingDelegate
 * record what the listener does to them, and their mutexes and condition variables let tests wait
 * for held replies and for invalidations. The cases cover peer credentials, replies out of order,
 * signature and wire-form refusals, tracing, shutdown, exceptions from collaborators, the
 * connection limit and socket binding.
 */
#include "Platform/HelperListener.hpp"

#include <poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/HelperConnection.hpp"
#include "Platform/HelperTransport.hpp"
#include "Simulator/MacBuilder.hpp"
#include "Support/Log.hpp"
#include "Support/Sha256.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::Json;

// The team the requirement demands and the default signature carries. The "another team" case
// signs with a different one.
constexpr const char* team = "QV7L2M9R4D";
// A peer must chain to the generic anchor, carry this identifier, have a leaf certificate whose OU
// equals team, and lack the get-task-allow entitlement. The development signature in the "debug
// build" case is expected to fail this requirement.
const std::string requirement =
    std::string("anchor apple generic and identifier \"de.quenlid.Velmora\" and ") +
    "certificate leaf[subject.OU] = \"" + team +
    "\" and !(entitlement[\"com.apple.security.get-task-allow\"] exists)";

// Echoes "echo" requests, holds "later" requests until the test answers them, and refuses "refuse".
class FakeHandler final : public HelperRequestHandler {
  public:
    // Returning false refuses the selector, and the listener then ends the connection. "throw"
    // throws, "later" keeps the reply for the test, and any other selector echoes its arguments
    // back.
    bool handle(const std::string& selector, const Json& arguments, Reply reply) override {
        if (selector == "refuse") {
            return false;
        }
        if (selector == "throw") {
            throw std::runtime_error("Objekt kaputt");
        }
        if (selector == "later") {
            std::lock_guard lock(mutex);
            // The reply is moved into held so the test can call it later from its own thread, in
            // any order.
            held.push_back(std::move(reply));
            changed.notify_all();
            return true;
        }
        reply(arguments);
        return true;
    }

    bool waitForHeld(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return held.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Reply> held;
};

class RecordingDelegate final : public HelperListenerDelegate {
  public:
    // The pid and euid are recorded before anything can throw or refuse, so askedCount counts
    // every time the delegate was asked.
    bool shouldAcceptNewConnection(HelperListenerConnection& connection) override {
        std::lock_guard lock(mutex);
        pids.push_back(connection.processIdentifier());
        uids.push_back(connection.effectiveUserIdentifier());
        if (askingFails) {
            throw std::runtime_error("Delegat kaputt");
        }
        if (!accept) {
            return false;
        }
        // The object and the invalidation handler are set before resume, so the connection is
        // complete when it starts serving. A refused connection gets neither.
        connection.setExportedObject(handler);
        // The invalidation is counted and waiters are notified before the optional throw, so a
        // test waiting for it still sees it.
        connection.setInvalidationHandler([this] {
            std::lock_guard lock(mutex);
            ++invalidations;
            changed.notify_all();
            if (invalidationFails) {
                throw std::runtime_error("Aufräumen kaputt");
            }
        });
        connection.resume();
        return true;
    }

    bool waitForInvalidations(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return invalidations >= count; });
    }
    std::size_t askedCount() {
        std::lock_guard lock(mutex);
        return pids.size();
    }

    // This is a plain bool, so tests set it before any connection is made.
    bool accept = true;
    // Make the decision or the connection's end throw, as a delegate that should not fail still might.
    std::atomic<bool> askingFails{false};
    std::atomic<bool> invalidationFails{false};
    std::shared_ptr<FakeHandler> handler = std::make_shared<FakeHandler>();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<pid_t> pids;
    std::vector<uid_t> uids;
    int invalidations = 0;
};

// A root whose signature records know this test program by its content, as they know the built app.
// Hashing a debug build of this program takes a while, so the hash and the code signing (which caches
// the peer's hash) are made once for all tests, on a root at the same place each time.
class HelperListenerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The pid in the name keeps parallel runs apart, while tests within one run share the path
        // that CodeSigning was built on.
        root = fs::temp_directory_path() / ("hl-" + std::to_string(::getpid()));
        // /proc/self/exe is this process's own executable. Its SHA-256 is the key under which
        // signAs files the signature records.
        ownHash = support::Sha256::hexOfFile("/proc/self/exe");
        codeSigning = std::make_shared<CodeSigning>(std::make_shared<SystemRoot>(root));
    }
    // Releases the shared CodeSigning at the end of the suite.
    static void TearDownTestSuite() { codeSigning.reset(); }

    void SetUp() override {
        // Removes whatever an earlier test or run left behind before the root is built again.
        fs::remove_all(root);
        sim::MacBuilder::Options options;
        options.toolLinks = false;
        builder.emplace(root, options);
        signAs(sim::signatures::developerID("de.quenlid.Velmora", team, "Quenlid GmbH", true));
        socketPath = root / "sock";
        listener = std::make_unique<HelperListener>(HelperListener::bindSocket(socketPath), codeSigning);
        // The requirement and the delegate are set before resume, so even the first connection is
        // checked against both.
        listener->setConnectionCodeSigningRequirement(requirement);
        listener->setDelegate(delegate);
        listener->resume();
    }
    void TearDown() override {
        // The listener goes first, so its socket and connections end while the root still exists.
        listener.reset();
        builder.reset();
        fs::remove_all(root);
    }

    void signAs(const SignatureRecord& record) {
        // flush writes the records out, so the next signature check reads them.
        builder->addSignatureForHash(ownHash, record);
        builder->flush();
    }

    // The connection was closed by the other side without a reply.
    static bool isRefused(HelperConnection& connection) {
        // A nullopt reply alone could be a timeout. isValid being false as well shows the
        // connection was closed.
        return connection.call("echo", Json::array({1}), 10s) == std::nullopt && !connection.isValid();
    }

    static inline fs::path root;
    static inline std::string ownHash;
    static inline std::shared_ptr<CodeSigning> codeSigning;
    std::optional<sim::MacBuilder> builder;
    fs::path socketPath;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<HelperListener> listener;
};

TEST_F(HelperListenerTest, AcceptedPeerIsKnownByItsCredentialsAndServed) {
    auto connection = HelperConnection::connect(socketPath);
    // Non-ASCII text, a boolean and null all come back unchanged through the wire.
    EXPECT_EQ(connection->call("echo", Json::array({"ä", true, nullptr}), 10s),
              Json::array({"ä", true, nullptr}));
    ASSERT_EQ(delegate->askedCount(), 1u);
    // The client runs in this same process, so the peer credentials the listener reports must
    // equal getpid and geteuid.
    EXPECT_EQ(delegate->pids[0], ::getpid());
    EXPECT_EQ(delegate->uids[0], ::geteuid());
}

TEST_F(HelperListenerTest, RepliesFindTheirRequestsInAnyOrder) {
    auto connection = HelperConnection::connect(socketPath);
    std::promise<Json> first, second;
    // Both requests go out without waiting. waitForHeld(2) ensures both replies are held before
    // the test answers them in reverse order.
    connection->send("later", Json::array({"erste"}), [&](auto values) { first.set_value(*values); });
    connection->send("later", Json::array({"zweite"}), [&](auto values) { second.set_value(*values); });
    ASSERT_TRUE(delegate->handler->waitForHeld(2));
    // Answering the second request first checks that each reply finds its own callback by request
    // id.
    delegate->handler->held[1](Json::array({"für zweite"}));
    delegate->handler->held[0](Json::array({"für erste"}));
    // A second reply to the same request is dropped, not sent under a stale id.
    delegate->handler->held[0](Json::array({"noch einmal"}));
    EXPECT_EQ(second.get_future().get(), Json::array({"für zweite"}));
    EXPECT_EQ(first.get_future().get(), Json::array({"für erste"}));
    // The connection stays usable after the duplicate reply.
    EXPECT_EQ(connection->call("echo", Json::array({3}), 10s), Json::array({3}));
}

TEST_F(HelperListenerTest, PeersWhoseCodeFailsTheRequirementAreClosedUnasked) {
    // Each case spoils this program's signature record in its own way, from another team to
    // unreadable JSON.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"another team",
         [&] { signAs(sim::signatures::developerID("de.quenlid.Velmora", "ZZZZZZZZZZ", "X", true)); }},
        {"debug build", [&] { signAs(sim::signatures::development("de.quenlid.Velmora", team, "Anna")); }},
        {"broken seal", [&] { signAs(sim::signatures::invalid("de.quenlid.Velmora")); }},
        {"no record",
         [&] { sim::writeHostFile(root / ".simulator/signatures.json", R"({"paths":{},"hashes":{}})"); }},
        {"unreadable records", [&] { sim::writeHostFile(root / ".simulator/signatures.json", "{"); }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        prepare();
        auto connection = HelperConnection::connect(socketPath);
        EXPECT_TRUE(isRefused(*connection));
    }
    // No case reaches the delegate, because the code check runs first.
    EXPECT_EQ(delegate->askedCount(), 0u);
}

TEST_F(HelperListenerTest, TheDelegateDecidesAfterTheCodeCheck) {
    delegate->accept = false;
    auto connection = HelperConnection::connect(socketPath);
    EXPECT_TRUE(isRefused(*connection));
    EXPECT_EQ(delegate->askedCount(), 1u);
    // A connection refused by the delegate never gets an invalidation handler, so the count stays
    // at zero.
    EXPECT_EQ(delegate->invalidations, 0);
}

TEST_F(HelperListenerTest, WhatBreaksTheWireFormEndsTheConnection) {
    // "unknown selector" makes the handler return false. "reply instead of request" sends the
    // wrong message kind. "no JSON" announces 3 bytes and sends "{{{". "oversized" announces
    // 0x7fffffff bytes and sends no body, so it must be refused from the length alone.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"unknown selector",
         helperwire::frame(helperwire::encode(HelperWireRequest{1, "refuse", Json::array()}))},
        {"reply instead of request",
         helperwire::frame(helperwire::encode(HelperWireReply{1, Json::array()}))},
        {"no JSON", std::string("\0\0\0\x03{{{", 7)},
        {"oversized", std::string("\x7f\xff\xff\xff", 4)},
    };
    // Each case ends two connections, the raw one and then the regular one, so the expected count
    // goes up twice.
    int expectedInvalidations = 0;
    std::size_t heldRequests = 0;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        auto connection = HelperConnection::connect(socketPath);
        std::promise<std::optional<Json>> pending;
        // This held request sits on a separate connection. Ending the raw connection must not
        // touch it, and closing this connection at the end resolves it with nullopt.
        connection->send("later", Json::array(), [&](auto values) { pending.set_value(values); });
        // held keeps growing across cases, so the count waited for grows with it.
        ASSERT_TRUE(delegate->handler->waitForHeld(++heldRequests));
        // Sent raw on a second socket would be another connection; the same one is what counts.
        UnixSocketAddress address(socketPath);
        // A raw socket sends the bytes exactly as given, without HelperConnection's framing.
        int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(raw, address.address(), address.length()), 0);
        ASSERT_EQ(::write(raw, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ++expectedInvalidations;
        ASSERT_TRUE(delegate->waitForInvalidations(expectedInvalidations));
        char byte;
        // A read of 0 is an orderly end of stream: the listener closed its side.
        EXPECT_EQ(::read(raw, &byte, 1), 0);
        ::close(raw);
        // The other connection goes on.
        EXPECT_EQ(connection->call("echo", Json::array({1}), 10s), Json::array({1}));
        // Resetting closes this connection, and the request still held on it is resolved on the
        // client side with nullopt.
        connection.reset();
        ++expectedInvalidations;
        ASSERT_TRUE(delegate->waitForInvalidations(expectedInvalidations));
        EXPECT_EQ(pending.get_future().get(), std::nullopt);
    }
}

TEST_F(HelperListenerTest, ATracedPeerLacksTheNoDebuggingClause) {
    // The child runs this very program, so only the tracer tells it apart from an accepted peer. After
    // fork only async-signal-safe calls are allowed in the child.
    const UnixSocketAddress address(socketPath);
    // The frame is built before the fork, since encoding allocates and the child may only make
    // async-signal-safe calls.
    const std::string request =
        helperwire::frame(helperwire::encode(HelperWireRequest{1, "echo", Json::array()}));
    auto runChild = [&](bool traced) -> int {
        const pid_t child = ::fork();
        if (child == 0) {
            // PTRACE_TRACEME makes the parent the tracer. Exit 3 means this is not permitted,
            // which the parent turns into a skip.
            if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
                ::_exit(3);
            }
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, address.address(), address.length()) != 0) {
                ::_exit(4);
            }
            // Closed by the listener: exit 0. Answered: exit 1.
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request.size())) {
                ::_exit(0);
            }
            // poll waits up to 10000 ms. A read of 0 or an error means closed (exit 0), data means
            // answered (exit 1), and a timeout gives exit 2.
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 10000) == 1) {
                char byte;
                ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 1);
            }
            ::_exit(2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that did not exit normally yields -1, which matches no expected code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The traced child runs first, while askedCount is still 0, so the later count of 1 belongs to
    // the untraced child.
    const int tracedResult = runChild(true);
    if (tracedResult == 3) {
        GTEST_SKIP() << "ptrace is not permitted here";
    }
    EXPECT_EQ(tracedResult, 0);
    EXPECT_EQ(delegate->askedCount(), 0u);
    EXPECT_EQ(runChild(false), 1);
    EXPECT_EQ(delegate->askedCount(), 1u);
}

TEST_F(HelperListenerTest, ADebuggerAttachedAfterTheCheckEndsTheConnectionAtItsNextRequest) {
    const UnixSocketAddress address(socketPath);
    const std::string request =
        helperwire::frame(helperwire::encode(HelperWireRequest{1, "echo", Json::array()}));
    // Two pipes carry a handshake. The child reports after its first request is answered, and the
    // parent attaches and then lets the child go on.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit 0: closed at the second request; 1: answered again; 2 and up: the test could not run.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, address.address(), address.length()) != 0) {
            ::_exit(4);
        }
        // Returns 0 when the send fails or the socket reads as closed, 1 when a reply arrives, and
        // 2 when nothing arrives within 10 s.
        auto ask = [&]() -> int {
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request.size())) {
                return 0;
            }
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 10000) != 1) {
                return 2;
            }
            // The whole reply comes in one piece: one small frame, written at once.
            char reply[4096];
            return ::read(fd, reply, sizeof reply) <= 0 ? 0 : 1;
        };
        // The first request, made before any tracer exists, must be answered, or the test cannot
        // run (exit 3).
        if (ask() != 1) {
            ::_exit(3);
        }
        char go = 0;
        // "r" tells the parent the first request was answered. The child then blocks until "g"
        // arrives, so the attach happens between its two requests.
        if (::write(toParent[1], "r", 1) != 1 || ::read(toChild[0], &go, 1) != 1) {
            ::_exit(5);
        }
        ::_exit(ask());
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
    // Attached without stopping it, as a debugger that only watches would be.
    const bool attached = ::ptrace(PTRACE_SEIZE, child, nullptr, nullptr) == 0;
    if (!attached) {
        ::kill(child, SIGKILL);
    }
    // "g" is written even to a killed child so that no path leaves the child blocked on its read,
    // and the result is ignored.
    [[maybe_unused]] auto written = ::write(toChild[1], "g", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(toParent[0]);
    ::close(toChild[1]);
    if (!attached) {
        GTEST_SKIP() << "ptrace is not permitted here";
    }
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 0 means the second request's connection was closed rather than answered.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(delegate->waitForInvalidations(1));
}

TEST_F(HelperListenerTest, AGoneListenerEndsItsConnections) {
    auto connection = HelperConnection::connect(socketPath);
    ASSERT_EQ(connection->call("echo", Json::array(), 10s), Json::array());
    // Destroying the listener invalidates the open connection, and the next call on it gets no
    // reply.
    listener.reset();
    EXPECT_TRUE(delegate->waitForInvalidations(1));
    EXPECT_EQ(connection->call("echo", Json::array(), 10s), std::nullopt);
}

TEST_F(HelperListenerTest, RefusingNewConnectionsKeepsTheOpenOnes) {
    auto connection = HelperConnection::connect(socketPath);
    ASSERT_EQ(connection->call("echo", Json::array(), 10s), Json::array());
    // After refuseNewConnections, connecting throws HelperConnectionError, but the connection
    // already open is still answered.
    listener->refuseNewConnections();
    EXPECT_THROW(HelperConnection::connect(socketPath), HelperConnectionError);
    EXPECT_EQ(connection->call("echo", Json::array(), 10s), Json::array());
}

TEST_F(HelperListenerTest, WhatItsCollaboratorsThrowIsLoggedAndTheNextClientIsServed) {
    struct Case {
        const char* seam;
        std::function<void()> breakIt;
        // What the client then asks; the connection ends without an answer either way.
        std::string selector;
        std::string logged;
    };
    // Each case breaks one collaborator. In the last case the "throw" request ends the connection,
    // which runs the invalidation handler that then throws.
    const std::vector<Case> cases = {
        {"the delegate's decision", [&] { delegate->askingFails = true; }, "echo",
         "XPC-Verbindung nicht geprüft: Delegat kaputt"},
        {"the exported object", [] {}, "throw", "XPC-Anfrage nicht bearbeitet: Objekt kaputt"},
        {"the invalidation handler", [&] { delegate->invalidationFails = true; }, "throw",
         "Ende der XPC-Verbindung nicht verarbeitet: Aufräumen kaputt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seam);
        // The capture is made inside the loop, so each case sees only its own entries.
        const support::LogCapture log;
        c.breakIt();
        auto broken = HelperConnection::connect(socketPath);
        EXPECT_EQ(broken->call(c.selector, Json::array(), 10s), std::nullopt);
        const auto logged = [&] {
            for (const auto& entry : log.entries()) {
                if (entry.level == support::LogLevel::error && entry.message == c.logged) {
                    return true;
                }
            }
            return false;
        };
        // Polls for up to 1000 × 10 ms = 10 s, since the error may be logged after the client has
        // already seen the connection close.
        for (int i = 0; i < 1000 && !logged(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(logged()) << c.logged;

        // The flags are cleared first. The next client, which must then be served, shows that the
        // listener survived the exception.
        delegate->askingFails = false;
        delegate->invalidationFails = false;
        auto next = HelperConnection::connect(socketPath);
        EXPECT_EQ(next->call("echo", Json::array({1}), 10s), Json::array({1}));
    }
}

TEST_F(HelperListenerTest, ConnectionsBeyondTheLimitWaitForAPlaceAndAreServedThen) {
    std::vector<std::unique_ptr<HelperConnection>> open;
    // Every connection up to maxOpenConnections is confirmed with an echo, so each one is really
    // accepted and holds a place.
    for (std::size_t i = 0; i < HelperListener::maxOpenConnections; ++i) {
        open.push_back(HelperConnection::connect(socketPath));
        ASSERT_EQ(open.back()->call("echo", Json::array({1}), 10s), Json::array({1})) << i;
    }
    // Held in the kernel's queue, not closed: no answer yet, and none refused.
    auto waiting = HelperConnection::connect(socketPath);
    std::promise<std::optional<Json>> answer;
    waiting->send("echo", Json::array({2}), [&](std::optional<Json> values) { answer.set_value(std::move(values)); });
    auto answered = answer.get_future();
    // No answer within 300 ms while the connection is still valid shows that it waits rather than
    // being refused.
    EXPECT_EQ(answered.wait_for(300ms), std::future_status::timeout);
    EXPECT_TRUE(waiting->isValid());
    // Closing one connection frees a place, and the waiting one is expected to be answered within
    // 10 s.
    open.pop_back();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answered.get(), Json::array({2}));
    open.clear();

    // A crowd far larger than the limits, all at once: everyone is served, some later.
    constexpr std::size_t clients = 200;
    std::atomic<std::size_t> served{0};
    {
        // jthreads join when the block ends, so served is final when it is checked. The 60 s
        // timeout per call leaves room for queueing.
        std::vector<std::jthread> crowd;
        for (std::size_t i = 0; i < clients; ++i) {
            crowd.emplace_back([&, i] {
                auto connection = HelperConnection::connect(socketPath);
                if (connection->call("echo", Json::array({static_cast<int>(i)}), 60s) ==
                    Json::array({static_cast<int>(i)})) {
                    ++served;
                }
            });
        }
    }
    EXPECT_EQ(served, clients);
}

TEST(HelperListenerSocketTests, BindingReplacesOnlyAStaleSocket) {
    const fs::path folder = fs::temp_directory_path() / ("hls-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    // Deeper than a socket address can hold, so the folder's descriptor carries it.
    const fs::path deep = folder / std::string(120, 'd');
    const fs::path path = deep / "de.quenlid.Velmora.Helper.sock";

    // The returned descriptor is the listening socket and stays open until it is closed below.
    const int first = HelperListener::bindSocket(path);
    // Mode 0666 lets processes of any user connect.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0666));
    // A second bind while the first socket is still open is refused.
    EXPECT_THROW(HelperListener::bindSocket(path), HelperListenerError);
    ::close(first);
    // Nobody listens any more: the file is stale and gets replaced.
    const int second = HelperListener::bindSocket(path);
    EXPECT_GE(second, 0);
    ::close(second);

    const fs::path file = folder / "not-a-socket";
    sim::writeHostFile(file, "keep me");
    // A regular file at the path is neither replaced nor changed: the bind throws and the content
    // stays.
    EXPECT_THROW(HelperListener::bindSocket(file), HelperListenerError);
    EXPECT_EQ(sim::readHostFile(file), "keep me");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora::platform
