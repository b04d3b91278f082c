// Every hashed frame of the built-in scene must match the recorded hashes: a faster renderer
// may not move a single pixel.
#include <gtest/gtest.h>

#include "frame_hashes.h"

namespace {

// The build passes the source and binary folders in as macros, so both paths hold whatever
// directory the test is run from.
const std::string HashFile = std::string(STARWAKE_SOURCE_DIR) + "/tests/framehash/frame-hashes.txt";
const std::string FailedFrameFile =
    std::string(STARWAKE_BINARY_DIR) + "/framehash-first-mismatch.pgm";

// With a count of 0 the loop never runs and the starting value comes back unchanged; one byte
// shows the order of xor and multiply.
TEST(FrameHash, HashIsFnv1a64) {
    const std::uint8_t text[] = {'a'};
    EXPECT_EQ(framehash::hashBytes(text, 0), 0xCBF29CE484222325u);
    EXPECT_EQ(framehash::hashBytes(text, 1), 0xAF63DC4C8601EC8Cu);
}

TEST(FrameHash, BuiltInFramesMatchTheRecordedHashes) {
    const auto recorded = framehash::readHashFile(HashFile);
    ASSERT_TRUE(recorded.has_value()) << "cannot read " << HashFile;
    // The recorded hashes go in as the expected ones, so the first frame that differs is saved
    // while its page still exists.
    const std::vector<framehash::FrameHash> actual =
        framehash::hashBuiltInFrames(*recorded, FailedFrameFile);
    ASSERT_FALSE(actual.empty()) << "built-in data missing";
    // Equal sizes are required before the loop, which indexes both lists with the same i.
    ASSERT_EQ(actual.size(), recorded->size()) << "the recorded file lists other frames";
    int mismatches = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].frame, (*recorded)[i].frame);
        if (actual[i].hash != (*recorded)[i].hash) {
            // Each mismatch is counted, but only the first ten are printed.
            if (mismatches++ < 10) {
                ADD_FAILURE() << "frame " << actual[i].frame << ": hash " << std::hex
                              << actual[i].hash << ", recorded " << (*recorded)[i].hash;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "frames differ; the first one's page is in " << FailedFrameFile
                             << ". If the change is deliberate, re-record with the target "
                                "record-frame-hashes.";
}

}  // namespace
