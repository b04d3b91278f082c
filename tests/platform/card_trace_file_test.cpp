// The ring that carries the audio path's card-trace lines to the main program: whole lines in
// order across the wrap, whole lines dropped and counted when full, and one producer thread
// against one consumer thread.
#include "platform/card_trace_file.h"
#include "platform/console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

using platform::CardTraceFile;
using platform::TraceRing;

std::string drain(TraceRing& ring) {
    std::string out;
    for (std::string_view piece = ring.oldest(); !piece.empty(); piece = ring.oldest()) {
        out += piece;
        ring.release(piece.size());
    }
    return out;
}

// Lines of random lengths, taken out now and then: a push that finds the ring full is
// refused, and after the next drain it must go in.
TEST(TraceRing, LinesComeOutWholeAndInOrderAcrossTheWrap) {
    TraceRing ring(64);
    std::mt19937 random(7);
    std::string expected;
    std::string got;
    std::uint32_t refused = 0;
    for (int line = 0; line < 500; ++line) {
        const std::string text(random() % 30, static_cast<char>('a' + line % 26));
        if (!ring.push(text)) {
            ++refused;
            got += drain(ring);
            ASSERT_TRUE(ring.push(text)) << "line " << line << " after a drain";
        }
        expected += text + "\n";
        if (random() % 3 == 0) {
            got += drain(ring);
        }
    }
    got += drain(ring);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ring.lostLines(), refused);
    EXPECT_GT(refused, 0u) << "the ring never filled";
}

TEST(TraceRing, AFullRingDropsWholeLinesAndCountsThem) {
    TraceRing ring(16);
    EXPECT_TRUE(ring.push("abcdefghij"));           // 11 of 16 bytes
    EXPECT_FALSE(ring.push("klmno"));               // 6 more do not fit
    EXPECT_TRUE(ring.push("xyzw"));                 // 5 fill it exactly
    EXPECT_FALSE(ring.push(""));                    // not even a bare line end fits
    EXPECT_FALSE(ring.push(std::string(40, 'q')));  // longer than the ring
    EXPECT_EQ(ring.lostLines(), 3u);
    EXPECT_EQ(drain(ring), "abcdefghij\nxyzw\n");
    EXPECT_TRUE(ring.push("after"));
    EXPECT_EQ(drain(ring), "after\n");
}

// The producer never waits, so some lines may be lost when the consumer falls behind; every
// line that arrives must be whole and in order, and every other one counted.
TEST(TraceRing, OneThreadPushesWhileAnotherDrains) {
    constexpr int Lines = 100000;
    TraceRing ring(4096);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int line = 0; line < Lines; ++line) {
            static_cast<void>(ring.push("irq " + std::to_string(line) + " R45 B00 B04"));
        }
        done.store(true);
    });
    std::string text;
    while (!done.load()) {
        text += drain(ring);
    }
    producer.join();
    text += drain(ring);

    std::istringstream in(text);
    int arrived = 0;
    int last = -1;
    for (std::string line; std::getline(in, line); ++arrived) {
        int number = -1;
        char tail[16] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "irq %d R45 B00 %15s", &number, tail), 2) << line;
        ASSERT_STREQ(tail, "B04") << line;
        ASSERT_GT(number, last) << "out of order";
        last = number;
    }
    EXPECT_EQ(arrived + static_cast<int>(ring.lostLines()), Lines);
}

// Interrupt lines that came faster than the main program took them leave a gap: the trace
// keeps what it has under its name, and says it is not whole.
TEST(CardTraceFile, LinesLostFromTheRingFailTheTrace) {
    const std::string path = std::string(STARWAKE_BINARY_DIR) + "/lossy-trace.txt";
    std::filesystem::remove(path);
    CardTraceFile trace;
    ASSERT_TRUE(trace.open(path));
    trace.writeLine("main start");
    const std::string line(63, 'i');
    const std::size_t fitting = CardTraceFile::RingBytes / (line.size() + 1);
    for (std::size_t i = 0; i < fitting + 10; ++i) {
        trace.queueLine(line);
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "the trace takes its name at the close";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(trace.close());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "starwake: " + platform::quote(path) +
                       " lacks 10 interrupt lines: they came faster than " +
                       "they could be written\n");
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "main start");
    EXPECT_EQ(std::filesystem::file_size(path), 11 + fitting * (line.size() + 1));
}

}  // namespace
