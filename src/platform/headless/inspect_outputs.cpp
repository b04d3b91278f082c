// Files of the views, the depth buffers and the card's voices.
#include "platform/headless/inspect_outputs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/console.h"
#include "platform/pacing.h"
#include "platform/png_file.h"

namespace platform {
namespace {

constexpr int SceneRows = 234;  // the depth buffer's rows

// The pattern must take exactly one unsigned number, and the name is cut at 39 characters. The
// width in a pattern is a minimum: with %05u, frame 7 becomes 00007 and frame 123456 keeps its six
// digits.
std::string numberedName(const std::string& directory, const char* pattern, unsigned number) {
    char name[40];
    std::snprintf(name, sizeof name, pattern, number);
    return directory + "/" + name;
}

}  // namespace

bool makeOutputFolder(const std::string& folder) {
    std::error_code error;
    // create_directories also returns false when the folder is already there, so only false
    // together with an error code is a failure.
    if (!std::filesystem::create_directories(folder, error) && error) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(folder).c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

// Members are initialised in the order the class declares them, so directory_ is set before
// isReady_ makes the folder from it. The pixel buffer is allocated for views only; a depth capture
// leaves it null.
InsideCapture::InsideCapture(Inside inside, const HostOptions& options, OutputReports& reports)
    : inside_(inside),
      directory_(inside == Inside::View ? options.captureDirectory : options.captureDepth),
      frames_(options.captureFrames),
      view_(options.view),
      reports_(reports),
      pixels_(inside == Inside::View ? std::make_unique<ViewPixels>() : nullptr),
      isReady_(makeOutputFolder(directory_)) {}

void InsideCapture::frameShown(std::uint32_t number, std::int64_t, const ShownFrame&) {
    if (hasFailed_ || views_ == nullptr || !frames_.contains(number)) {
        return;
    }
    std::string path;
    std::string error;
    // Stays true when the depth buffer is empty: that frame gets no file and its number is
    // skipped, without ending the capture.
    bool isWritten = true;
    if (inside_ == Inside::View) {
        views_->drawView(view_, *pixels_, caption_);
        path = numberedName(directory_, "frame-%05u.png", number);
        isWritten = writeRgbPng(path, *pixels_, error);
    } else if (const std::span<const std::uint16_t> depth = views_->shownDepth(); !depth.empty()) {
        path = numberedName(directory_, "depth-%05u.png", number);
        isWritten = writeDepthPng(path, depth, SceneRows, error);
    }
    if (!isWritten) {
        // Stops the capture at the first failure, so that a full disk is reported once and not for
        // every later frame.
        hasFailed_ = true;
        reports_.reportWriteFailure(path, error);
    }
}

StemFiles::StemFiles(const std::string& directory, OutputReports& reports)
    : directory_(directory), reports_(reports), isReady_(makeOutputFolder(directory_)) {}

// Opens one file per active voice and brings each up to the present with silence, so that all the
// files start at the same instant and line up when mixed.
void StemFiles::viewsAttached(ViewSource& views) {
    // The card's voices are set up by now, before the display.
    const std::vector<std::int16_t> silence(2 * 2048, 0);
    for (int voice = 0; voice < std::min(views.activeVoices(), CardVoices); ++voice) {
        auto file = std::make_unique<WavWriter>();
        const std::string path =
            numberedName(directory_, "voice-%02u.wav", static_cast<unsigned>(voice));
        if (!file->open(path, AudioRateHz)) {
            reports_.reportWriteFailure(path, file->failure());
            // isOpen_ stays false here, so stemMade() writes to none of the files; those opened so
            // far are closed by finish().
            return;
        }
        // Goes in blocks of at most 2048 frames, the size of the silence buffer, with two samples
        // a frame. 5000 frames are written as 2048, 2048 and 904.
        for (std::int64_t left = framesBeforeOpen_; left > 0; left -= 2048) {
            const auto frames = static_cast<std::size_t>(std::min<std::int64_t>(left, 2048));
            static_cast<void>(file->write(std::span(silence).first(2 * frames)));
        }
        files_[static_cast<std::size_t>(voice)] = std::move(file);
    }
    isOpen_ = true;
}

void StemFiles::stemMade(int voice, std::span<const std::int16_t> interleavedStereo) {
    if (!isOpen_) {
        // One voice stands for the elapsed time; adding up every voice's block would count the
        // same stretch once per voice.
        if (voice == 0) {
            framesBeforeOpen_ += static_cast<std::int64_t>(interleavedStereo.size() / 2);
        }
        return;
    }
    // Null for a voice that was not active when the files were opened; its sound is dropped.
    WavWriter* file = files_[static_cast<std::size_t>(voice)].get();
    if (file != nullptr && file->isOpen() && !file->write(interleavedStereo)) {
        reports_.reportWriteFailure(
            numberedName(directory_, "voice-%02u.wav", static_cast<unsigned>(voice)),
            file->failure());
        // Once closed, this voice is passed over by the isOpen() tests here and in finish(), while
        // the other voices go on.
        static_cast<void>(file->close());
    }
}

bool StemFiles::finish() {
    for (std::size_t voice = 0; voice < files_.size(); ++voice) {
        if (files_[voice] && files_[voice]->isOpen() && !files_[voice]->close()) {
            reports_.reportWriteFailure(
                numberedName(directory_, "voice-%02u.wav", static_cast<unsigned>(voice)),
                files_[voice]->failure());
        }
    }
    return true;
}

VoiceTableFile::VoiceTableFile(const std::string& path, OutputReports& reports)
    : path_(path), reports_(reports), file_(std::fopen(path.c_str(), "we")) {
    if (file_ == nullptr) {
        std::fprintf(stderr, "starwake: cannot create %s: %s\n", quote(path_).c_str(),
                     std::strerror(errno));
    }
}

// Covers a run that ends without finish(). finish() and a failed write() both null the pointer, so
// the file is not closed twice.
VoiceTableFile::~VoiceTableFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void VoiceTableFile::viewsAttached(ViewSource& views) {
    views_ = &views;
    // Written once with number 0, ahead of the lines of any shown frame. lines_ is kept as a
    // member and handed over again for each frame.
    views_->listVoices(0, lines_);
    write(lines_);
}

void VoiceTableFile::frameShown(std::uint32_t number, std::int64_t, const ShownFrame&) {
    if (views_ == nullptr || file_ == nullptr) {
        return;
    }
    views_->listVoices(number, lines_);
    write(lines_);
}

// A short count means failure. The file is then closed and its pointer nulled, which turns later
// frames and finish() into no-ops and makes isReady() false.
void VoiceTableFile::write(const std::string& lines) {
    if (file_ != nullptr && std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size()) {
        reports_.reportWriteFailure(path_, std::strerror(errno));
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool VoiceTableFile::finish() {
    if (file_ != nullptr) {
        // Closing flushes what stdio still buffers, so a full disk may show only here. The pointer
        // is unusable after fclose even when that fails, hence it is nulled either way.
        if (std::fclose(file_) != 0) {
            reports_.reportWriteFailure(path_, std::strerror(errno));
        }
        file_ = nullptr;
    }
    return true;
}

}  // namespace platform
