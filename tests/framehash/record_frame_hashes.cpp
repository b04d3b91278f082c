// Records the frame hashes of the built-in scene into the file named on the command line.
#include <cstdio>

#include "frame_hashes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: record_frame_hashes FILE\n");
        return 2;
    }
    const std::vector<framehash::FrameHash> hashes = framehash::hashBuiltInFrames();
    if (hashes.empty()) {
        std::fprintf(stderr, "record_frame_hashes: the built-in data is missing\n");
        return 1;
    }
    if (!framehash::writeHashFile(argv[1], hashes)) {
        std::fprintf(stderr, "record_frame_hashes: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu frame hashes written to %s\n", hashes.size(), argv[1]);
    return 0;
}
