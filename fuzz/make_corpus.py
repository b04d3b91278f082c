#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

Deterministic: the same files on every run (no randomness, no time). The seeds are the
program's own data files, the cases the tests care about, and small variants of them; the
fuzzer grows its own corpus from there when run with `make fuzz`.
"""
import hashlib
import pathlib
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent
DATA = ROOT.parent / "data"
CORPUS = ROOT / "corpus"


def write(target, seeds):
    folder = CORPUS / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()[:16]
        (folder / name).write_bytes(seed)


def environment():
    values = [b"220,1,1,5,5", b"240,1,1,11,11", b" 240 , 1 , 1 , 11 , 11", b"220,1,1,2,2",
              b"220,1,1,7,7", b"220,1,1,15,15", b"", b"220", b"220,1,1", b"abc,def,ghi,jkl",
              b"99999999999999999999,1,1,99999999999", b"220,1,1,4,4", b"220,1,1,300,4",
              b"FFF,1,1,5", b"0,0,0,0", b"220,1,1,5"]
    seeds = []
    for value in values:
        seeds.append(b"PATH=/bin\0ULTRASND=" + value + b"\0HOME=/\0\0")
        seeds.append(b"ULTRASND=" + value)  # no terminator at all
    seeds += [b"\0", b"", b"ultrasnd=220,1,1,5,5\0\0", b"ULTRASNDX220,1,1,5,5\0\0",
              b"ULTRASN\0\0", b"ULTRASND\0\0", b"A=1\0ULTRASND=220,1,1,5,5\0ULTRASND=1,2,3,4\0\0"]
    write("environment", seeds)


def picture():
    title1 = (DATA / "title1.rle").read_bytes()
    title2 = (DATA / "title2.rle").read_bytes()
    pixels = 320 * 240
    seeds = [title1, title2, title1[:4971], title1[:100], bytes(pixels), b"\xff\x05" * 1220,
             b"\xc0\x07" * 300, b"\xc0\x07" * 301 + b"\x01", b"", b"\xc1", b"\x05\xc3",
             b"\xff" * 64, bytes([0xC0 | 1, 0xC5]) * 10, bytes(range(0, 0xC0))]
    write("picture", seeds)


def sample_bank():
    # Byte 0 picks the card address, byte 1 the staging size, byte 2 the failing read.
    seeds = []
    for address in range(6):
        for staging, fail, length in [(253, 0, 0), (253, 0, 14400), (253, 0, 14401), (253, 2, 14401),
                                      (253, 1, 10), (0, 0, 40), (7, 3, 3000), (128, 0, 300)]:
            body = bytes((i * 7 + address) & 0xFF for i in range(length))
            seeds.append(bytes([address, staging, fail]) + body)
    write("sample_bank", seeds)


def command_line():
    lists = [
        ["--headless", "--no-sound", "-once"], ["--help"], ["--version"], ["--frobnicate"],
        ["--fps", "abc"], ["--fps", "-1"], ["--fps=0"], ["--fps", "100001"], ["--scale", "0"],
        ["--scale", "17"], ["--stop-after", "-5"], ["--stop-after", "99999999999"],
        ["--dir"], ["--dir", "/nonexistent"], ["--dir", "/"], ["--capture-frames", "5"],
        ["--headless", "--capture", "/tmp/x", "--capture-frames", "1,2,100-120"],
        ["--headless", "--capture", "/tmp/x", "--capture-frames", "9-3"],
        ["--headless", "--capture", "/tmp/x", "--capture-frames", "1,,2"],
        ["--capture", "/tmp/x"], ["--record-audio", "a.wav"], ["--", "--help", "-once"],
        ["-once", "--headless", "extra", "words"], ["--headless=1"], ["--realtime", "--fps"],
        ["--trace-card"], ["-", "--", ""], ["--fail-depth-buffer", "--fullscreen"],
    ]
    write("command_line", [b"\0".join(a.encode() for a in args) for args in lists])


def event(tick, voice, register, value):
    return struct.pack("<IBBH", tick, voice, register, value)


def song():
    end = struct.pack("<I", 99999999)
    stored = (DATA / "song.bin").read_bytes()
    small = [
        [event(0, 0, 0x0C, 7), event(0, 4, 0x02, 0x800), event(0x40, 4, 0x00, 0x1C)],
        [event(0, 3, 0x4C, 0), event(0, 3, 0x45, 0), event(1, 0xFF, 0xFF, 0xFFFF)],
        [event(0x27E, 1, 0x0C, 2), event(0x282, 2, 0x0C, 3), event(0x15FF, 0, 0x0D, 0x40)],
        [event(9, 0, 0, 3), event(3, 0, 0, 3), event(0x80000000, 5, 1, 1)],
        [event(0, v, 0x00, 0x1C) for v in range(32)],
        [event(t, 2, 0x0D, 0xB800) for t in range(0, 0x1600, 0x100)],
        [],
    ]
    seeds = [b"\x00\x00" + stored, b"\x10\x27" + stored, b"\xff\xff" + stored[:6000] + end]
    for i, events in enumerate(small):
        seeds.append(bytes([i * 37 & 0xFF, i]) + b"".join(events) + end)
    write("song", seeds)


def model():
    seeds = []
    seeds += [(DATA / "model-b.bin").read_bytes()]
    for name in ["model-a.bin"]:
        block = (DATA / name).read_bytes()
        seeds += [block, block[:24], block[:-1], block + b"\0"]
        # Each header count one more and one less than the arrays hold.
        for field in range(6):
            for change in (-1, 1):
                header = list(struct.unpack("<6I", block[:24]))
                header[field] = (header[field] + change) & 0xFFFFFFFF
                seeds.append(struct.pack("<6I", *header) + block[24:])
    seeds += [b"", bytes(24), struct.pack("<6I", 1, 1, 1, 1, 0, 1) + bytes(64)]
    write("model", seeds)


if __name__ == "__main__":
    environment()
    picture()
    sample_bank()
    command_line()
    song()
    model()
