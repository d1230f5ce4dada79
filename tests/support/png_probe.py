#!/usr/bin/env python3
"""Reads a PNG (8-bit RGB or RGBA, not interlaced) with zlib alone, to check images that the
drawing code wrote without using the library that wrote them.

    png_probe.py FILE                 prints "WIDTH HEIGHT"
    png_probe.py FILE X Y [X Y ...]   prints "R G B A" for each pixel, one line each
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, width, height, color, idat = 8, 0, 0, 0, b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError("bad CRC in " + kind.decode("latin-1"))
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or color not in (2, 6) or interlace:
                raise ValueError("only 8-bit RGB or RGBA without interlacing")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    channels = 4 if color == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, offset = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[offset], bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upleft = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                raise ValueError("bad filter")
        rows.append(line)
        previous = line
    return width, height, channels, rows


def main(argv):
    width, height, channels, rows = read_png(argv[1])
    if len(argv) == 2:
        print(width, height)
        return 0
    coords = [int(v) for v in argv[2:]]
    for x, y in zip(coords[0::2], coords[1::2]):
        px = rows[y][x * channels:(x + 1) * channels]
        print(*(list(px) + ([255] if channels == 3 else [])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
