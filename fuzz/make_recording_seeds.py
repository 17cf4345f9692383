#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_recording into fuzz/seeds/recording/.

Each seed is a recording file, written by hand as the README's table lays it
out, so the script needs nothing beyond Python.
"""
import pathlib
import struct
import zlib


def string(text):
    data = text.encode("utf-8")
    return struct.pack("<H", len(data)) + data


def header(version=1, name="Wanderer", step=200):
    return (b"TAVRAREC" + struct.pack("<H", version) + string("1.0.0")
            + struct.pack("<qq", 1_790_000_000_000, 7) + string(name) + struct.pack("<I", step))


def record(kind, time_us, payload):
    return struct.pack("<BQI", kind, time_us, len(payload)) + payload


# A position update (field 4: x=3, y=4, step 200 ms) and a chat line (field 6).
position = bytes([0x22, 0x07, 0x08, 0x03, 0x10, 0x04, 0x18, 0xC8, 0x01])
chat = bytes([0x32, 0x0B, 0x0A, 0x03]) + b"map" + bytes([0x1A, 0x04]) + b"hej!"

session = (header()
           + record(1, 1_000, position)
           + record(2, 5_000, struct.pack("<ii", 1, -1))
           + record(1, 9_000, position)
           + record(3, 12_000, string("global") + string("hello there"))
           + record(1, 13_000, chat)
           + record(4, 20_000, b"")
           + record(1, 21_000, position)
           + record(5, 30_000, b"\x00"))

# A map chunk (field 3) of 8 x 8 cells, each holding item 1, deflated.
cell = bytes([0x32, 0x03, 0x0A, 0x01, 0x01])
chunk_body = bytes([0x18, 0x08, 0x20, 0x08]) + cell * 64
chunk = bytes([0x1A]) + bytes([len(chunk_body) & 0x7F | 0x80, len(chunk_body) >> 7]) + chunk_body
deflated = struct.pack("<I", len(chunk)) + zlib.compress(chunk)

seeds = {
    "deflated-chunk": header() + record(6, 100, deflated) + record(1, 200, position),
    "deflated-bomb": header() + record(6, 100, struct.pack("<I", 64) + zlib.compress(bytes(100_000))),
    "session": session,
    "cut-off": session[:-20],
    "limit-reached": header(name="Åsa") + record(1, 10, position) + record(5, 11, b"\x01"),
    "newer-version": header(version=2) + record(1, 0, position),
    "time-backwards": header() + record(1, 50, position) + record(1, 40, position),
    "huge-length": header() + struct.pack("<BQI", 1, 0, 0xFFFFFFFF) + position,
}

out = pathlib.Path(__file__).resolve().parent / "seeds" / "recording"
out.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (out / name).write_bytes(data)
