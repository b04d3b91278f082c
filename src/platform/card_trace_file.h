// The --trace-card file. The main program's lines are written as they come; the audio path's
// (the timer interrupt's) go through a lock-free ring that the main program empties into the
// file at its polls, so the audio path never waits for a lock or a file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/output_files.h"

namespace platform {

// Lines of text in a fixed ring of bytes, with one producer and one consumer that never wait
// for each other. A line goes in whole with its line end, or not at all.
class TraceRing {
public:
    explicit TraceRing(std::size_t capacityBytes);  // a power of two

    // Producer. When the line and its line end do not fit in the free space, the line is
    // dropped and counted; the bytes already in the ring stay as they are.
    bool push(std::string_view line);
    std::uint32_t lostLines() const { return lost_.load(std::memory_order_relaxed); }

    // Consumer: the oldest bytes not yet taken, as far as the end of the ring's storage (the
    // rest follows at the next call), and giving back what was taken.
    std::string_view oldest() const;
    void release(std::size_t bytes);

private:
    const std::size_t capacity_;
    std::unique_ptr<char[]> bytes_;
    // Bytes ever pushed and ever released. Each side writes only its own count; the counts run
    // on modulo the word size, which a power-of-two capacity divides.
    std::atomic<std::size_t> pushed_{0};
    std::atomic<std::size_t> released_{0};
    std::atomic<std::uint32_t> lost_{0};
};

class CardTraceFile {
public:
    // The main program empties the ring at every poll: once a frame, and every millisecond
    // while it waits. The ring holds two minutes of the song's interrupt lines at their usual
    // rate (53 a second, 39 bytes on average) and a hundred of its longest (the first burst,
    // 2.3 KB).
    static constexpr std::size_t RingBytes = std::size_t{1} << 18;

    CardTraceFile() = default;
    CardTraceFile(const CardTraceFile&) = delete;
    CardTraceFile& operator=(const CardTraceFile&) = delete;

    // Creates the file under a temporary name beside its own, close-on-exec; false when it
    // cannot be, with the reason in failure(). A trace never closed leaves no file, and an
    // earlier one of that name as it was.
    [[nodiscard]] bool open(const std::string& path);
    bool isOpen() const { return file_.isOpen(); }
    // The system's reason for the first failed open, write or close; empty while there is
    // none. After a failed write the rest of the trace is dropped, and the file ends with the
    // last whole line that reached it.
    const std::string& failure() const { return failure_; }
    bool hasFailed() const { return !failure_.empty(); }

    // Main program: the audio path's lines so far, then this one.
    void writeLine(std::string_view line);
    // Audio path: into the ring, never waiting.
    void queueLine(std::string_view line);
    // Main program: the ring's lines into the file's buffer, and the buffer into the file
    // once it is full.
    void flush();
    // The same, and the whole buffer into the file: a reader of it sees every line so far.
    void flushToDisk();
    // Main program, once the audio path has stopped: the last lines, and the file under its
    // name. false when a write or the close failed, or when the ring ever overflowed (a line
    // on stderr says how many lines the trace lacks): a trace with a gap is no trace.
    [[nodiscard]] bool close();

private:
    void writeBytes(std::string_view bytes);
    void writeBuffer();

    std::string path_;
    OutputFile file_;
    std::unique_ptr<TraceRing> ring_;
    std::string buffer_;            // whole lines not yet in the file
    std::uint64_t linesEndAt_ = 0;  // the file's length: its lines, each with its line end
    std::string failure_;
};

}  // namespace platform
