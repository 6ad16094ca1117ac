/*
 * Tests AsyncStream, which is made as a pair: a stream that the consumer reads with next() and a
 * continuation that the producer yields into. The tests cover the two buffering policies, that the
 * termination handler runs exactly once whichever side ends first, and that a blocking next()
 * returns for a value, a deadline on a manual clock or a stop request. A deadline that passes
 * leaves the stream open, while a stop request ends it.
 */
#include "Support/AsyncStream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace velmora::support {
namespace {

using namespace std::chrono_literals;

TEST(AsyncStreamTests, BuffersAllOrOnlyTheNewestValue) {
    // unbounded keeps every value in order. newest keeps only the last one, so three yields made
    // before any read leave just 3.
    const std::vector<std::pair<StreamBuffering, std::vector<int>>> cases{
        {StreamBuffering::unbounded, {1, 2, 3}},
        {StreamBuffering::newest, {3}},
    };
    for (const auto& [buffering, expected] : cases) {
        auto [stream, continuation] = AsyncStream<int>::make(buffering);
        for (int value : {1, 2, 3}) {
            EXPECT_TRUE(continuation.yield(value));
        }
        continuation.finish();
        // A yield after finish returns false and its value is never read.
        EXPECT_FALSE(continuation.yield(4));
        std::vector<int> read;
        // Once finished, next() hands out the buffered values and then an empty optional, which
        // ends the loop.
        while (auto value = stream.next()) {
            read.push_back(*value);
        }
        EXPECT_EQ(read, expected);
        EXPECT_TRUE(stream.ended());
    }
}

TEST(AsyncStreamTests, TerminationRunsOnceWhicheverEndComesFirst) {
    enum class End { finish, lastContinuationGone, consumerGone, readStopped };
    // lastContinuationGone has no branch of its own: the only continuation is destroyed when the
    // inner block closes. finish is called twice to show that a second finish does not run the
    // handler again.
    for (const End end : {End::finish, End::lastContinuationGone, End::consumerGone, End::readStopped}) {
        auto runs = std::make_shared<std::atomic<int>>(0);
        // The optional keeps the consumer alive past the block, so the consumerGone case can
        // destroy it early and the other cases can still read afterwards.
        std::optional<AsyncStream<int>> stream;
        {
            auto [consumer, continuation] = AsyncStream<int>::make(StreamBuffering::unbounded);
            stream.emplace(std::move(consumer));
            continuation.onTermination([runs] { ++*runs; });
            continuation.yield(7);
            if (end == End::finish) {
                continuation.finish();
                continuation.finish();
            } else if (end == End::consumerGone) {
                stream.reset();
                EXPECT_FALSE(continuation.yield(8));
                EXPECT_TRUE(continuation.isTerminated());
            } else if (end == End::readStopped) {
                std::stop_source stop;
                stop.request_stop();
                // A stopped read drops what was buffered.
                EXPECT_EQ(stream->next(stop.get_token()), std::nullopt);
                EXPECT_TRUE(stream->ended());
            }
        }
        // The check comes after the block, when the continuation has also been destroyed, so a
        // count of 1 shows that its destruction did not run the handler a second time.
        EXPECT_EQ(*runs, 1) << static_cast<int>(end);
        if (end == End::finish || end == End::lastContinuationGone) {
            // The producer's end leaves what was buffered readable.
            EXPECT_EQ(stream->next(), 7);
            EXPECT_EQ(stream->next(), std::nullopt);
        }
    }
}

TEST(AsyncStreamTests, AWaitingReadWakesForAValueAStopOrTheDeadline) {
    auto [stream, continuation] = AsyncStream<std::string>::make(StreamBuffering::newest);
    // The lambda captures the continuation by copy, so the producer thread yields through its own
    // copy.
    std::jthread producer([continuation = continuation] {
        std::this_thread::sleep_for(10ms);
        continuation.yield("da");
    });
    EXPECT_EQ(stream.next(), "da");

    ManualContinuousClock clock;
    std::jthread advancer([&clock] {
        // waitForSleepers(1) returns once the reader is sleeping on the clock, so the 5s advance
        // reaches a reader that is already waiting.
        clock.waitForSleepers(1);
        clock.advance(5s);
    });
    // A deadline reached without a value yields nullopt, but the stream stays open for later
    // reads.
    EXPECT_EQ(stream.next(clock.now() + 5s, clock), std::nullopt);
    EXPECT_FALSE(stream.ended());

    std::stop_source stop;
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(10ms);
        stop.request_stop();
    });
    // A stop request, unlike the deadline, ends the stream.
    EXPECT_EQ(stream.next(stop.get_token()), std::nullopt);
    EXPECT_TRUE(stream.ended());
}

}  // namespace
}  // namespace velmora::support
