// A stand-in for ffmpeg.exe: it notes each call's arguments beside itself, keeps what the picture
// and sound encoders are fed, and makes the muxer's output. With STAND_IN_FAILS set to a role,
// that call says why on its error output and exits with status 1 instead.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    // Its own folder: argv[0] is only the name it was called by.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path here = std::filesystem::path(self).parent_path();
    std::string role = "muxer";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "pal8") {
            role = "picture";
        } else if (argument == "s16le") {
            role = "sound";
        }
    }
    {
        std::ofstream call(here / ("call-" + role + ".txt"), std::ios::binary);
        for (int i = 1; i < argc; ++i) {
            call << argv[i] << '\n';
        }
    }
    const char* fails = std::getenv("STAND_IN_FAILS");
    if (fails != nullptr && role == fails) {
        std::fprintf(stderr, "frame=    1 fps=0.0\r%s: No space left on device\n", argv[argc - 1]);
        return 1;
    }
    if (role == "muxer") {
        std::ofstream(argv[argc - 1], std::ios::binary) << "video";
        return 0;
    }
    _setmode(_fileno(stdin), _O_BINARY);
    std::ofstream kept(here / (role == "picture" ? "frames.raw" : "sound.raw"), std::ios::binary);
    char chunk[65536];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        kept.write(chunk, static_cast<std::streamsize>(count));
    }
    return 0;
}
