#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_receive into fuzz/seeds/receive/.

Each seed is two control bytes (how the stream is cut into reads, see
fuzz_receive.cpp) followed by frames a game server could send. The messages
are encoded by hand so the script needs nothing beyond Python.
"""
import pathlib
import struct


def varint(value):
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_varint(number, value):
    return varint(number << 3) + varint(value) if value else b""


def field_bytes(number, payload):
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def field_str(number, text):
    return field_bytes(number, text.encode()) if text else b""


def server(member, payload):
    return field_bytes(member, payload)


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


character = server(1, b"".join([
    field_varint(1, 7), field_str(2, "Ayla"), field_str(3, "knight"), field_varint(4, 2),
    field_varint(5, 10), field_varint(6, -20), field_varint(7, 3), field_varint(8, 1500),
    field_varint(9, 90), field_varint(10, 40), field_varint(11, 11), field_varint(12, 12),
    field_varint(13, 13), field_varint(14, 400), field_varint(15, 0xFFFFFFFF)]))
error = server(2, field_str(1, "Invalid token"))
cells = [[4, 17, 9], [], [0xFFFFFFFF], [1]]
map_chunk = server(3, b"".join(
    [field_varint(1, -3), field_varint(2, 8), field_varint(3, 3), field_varint(4, 2)]
    + [field_bytes(6, field_bytes(1, b"".join(varint(i) for i in ids)) if ids else b"")
       for ids in cells]))
position = server(4, field_varint(1, 4) + field_varint(2, -2) + field_varint(3, 0x80000000))
player = lambda cid, name, x, y, cls: field_bytes(1, b"".join([
    field_varint(1, cid), field_str(2, name), field_varint(3, x), field_varint(4, y),
    field_str(5, cls)]))
other_players = server(5, player(5, "Bram", 3, 4, "orc") + player(6, "Cora", -1, 0, ""))
no_players = server(5, b"")
chat = server(6, field_str(1, "global") + field_str(2, "Bram") + field_str(3, "gr\u00fc\u00df")
              + field_str(4, "2024-03-02T14:05:09Z"))
bad_utf8 = server(6, field_bytes(3, b"\xc3\x28"))

# A chunk of the size the game view is laid out for, with stacked items.
full_chunk = server(3, b"".join(
    [field_varint(1, 90), field_varint(2, 40), field_varint(3, 22), field_varint(4, 17)]
    + [field_bytes(6, field_bytes(1, b"".join(varint(100 + (k * 7 + j) % 300)
                                              for j in range(k % 3 + 1))))
       for k in range(22 * 17)]))

# What a hostile server sends (each refused or cut at a bound).
tall_chunk = server(3, b"".join([field_varint(3, 2), field_varint(4, 2147483647)]
                                + [field_bytes(6, field_bytes(1, varint(1)))] * 4))
overfull_chunk = server(3, b"".join([field_varint(3, 22), field_varint(4, 17)]
                                    + [field_bytes(6, b"")] * 5000))
crowd = server(5, b"".join(player(i + 1, "", 1000 + i % 300, 1000 + i // 300, "")
                           for i in range(1500)))
long_line = server(6, field_str(1, "g" * 50) + field_str(2, "s" * 100) + field_str(3, "t" * 5000))
long_step = server(4, field_varint(1, 1) + field_varint(2, 1) + field_varint(3, 2147483647))
long_names = server(1, field_varint(1, 7) + field_str(2, "n" * 300) + field_str(3, "c" * 300))

seeds = {
    "session-whole": b"\x03\x00" + b"".join(frame(m) for m in (
        character, map_chunk, position, other_players, chat, error, no_players)),
    "session-bytewise": b"\x00\x01" + frame(character) + frame(position),
    "session-small-reads": b"\x01\x2a" + frame(map_chunk) + frame(b"") + frame(chat),
    "bad-then-good": b"\x02\x07" + frame(b"\x22\xff\xff") + frame(bad_utf8) + frame(position),
    "oversized-header": b"\x03\x00" + frame(position) + struct.pack(">I", 0x100001)
    + frame(error),
    "partial-frame": b"\x02\x05" + frame(other_players)[:-3],
    "empty-frames": b"\x00\x00" + frame(b"") * 4,
    "full-chunk": b"\x02\x11" + frame(full_chunk) + frame(position),
    "hostile-sizes": b"\x03\x00" + b"".join(frame(m) for m in (
        character, full_chunk, tall_chunk, overfull_chunk, long_step, long_names)),
    "hostile-crowd-and-chat": b"\x03\x00" + frame(character) + frame(crowd)
    + frame(long_line) * 20,
    "repeated-character": b"\x03\x00" + frame(character) * 200,
}

out = pathlib.Path(__file__).resolve().parent / "seeds" / "receive"
out.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (out / name).write_bytes(data)
