#!/usr/bin/env python3
"""Image fixtures of the image tests, made without any image library.

  make_fixture.py png OUT W H CHANNELS BITS PATTERN [--orientation N] [--truncate]
      CHANNELS 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA; BITS 8 or 16.
      PATTERN "index": sample = (pixel index * channels + channel) mod range,
      "max": every sample at its maximum, "rgb:R,G,B,...": the given 8-bit
      samples, row after row.
      --orientation adds an eXIf chunk; --truncate keeps the header and cuts
      the image data short.
  make_fixture.py exif IN.jpg OUT.jpg N
      Copies a JPEG with an APP1 EXIF segment of orientation N after SOI.
"""
import struct
import sys
import zlib


def tiff_orientation(value):
    # Big-endian TIFF header, one IFD with one SHORT entry, no next IFD.
    return (b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1) +
            struct.pack(">HHIHH", 0x0112, 3, 1, value, 0) + struct.pack(">I", 0))


def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def png(out, w, h, channels, bits, pattern, orientation=None):
    colour_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    top = (1 << bits) - 1
    fixed = None
    if pattern.startswith("rgb:"):
        fixed = [int(v) for v in pattern[4:].split(",")]
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            for c in range(channels):
                i = (y * w + x) * channels + c
                if fixed is not None:
                    v = fixed[i]
                elif pattern == "max":
                    v = top
                else:
                    v = i % (top + 1)
                raw += struct.pack(">H", v) if bits == 16 else bytes([v])
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bits, colour_type, 0, 0, 0))
    if orientation is not None:
        data += chunk(b"eXIf", tiff_orientation(orientation))
    data += chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(data)


def exif(src, out, value):
    with open(src, "rb") as f:
        data = f.read()
    assert data[:2] == b"\xff\xd8"
    body = b"Exif\x00\x00" + tiff_orientation(value)
    app1 = b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
    with open(out, "wb") as f:
        f.write(data[:2] + app1 + data[2:])


def main(argv):
    if argv[1] == "png":
        out, w, h, ch, bits, pattern = argv[2], int(argv[3]), int(argv[4]), int(argv[5]), \
            int(argv[6]), argv[7]
        rest = argv[8:]
        orientation = None
        if "--orientation" in rest:
            orientation = int(rest[rest.index("--orientation") + 1])
        if "--truncate" in rest:
            # A huge declared size over a short body: the rows are never made.
            data = b"\x89PNG\r\n\x1a\n"
            data += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bits,
                                               {1: 0, 2: 4, 3: 2, 4: 6}[ch], 0, 0, 0))
            data += struct.pack(">I", 1 << 20) + b"IDAT" + zlib.compress(b"\x00" * 64)[:8]
            with open(out, "wb") as f:
                f.write(data)
            return 0
        png(out, w, h, ch, bits, pattern, orientation)
    elif argv[1] == "exif":
        exif(argv[2], argv[3], int(argv[4]))
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
