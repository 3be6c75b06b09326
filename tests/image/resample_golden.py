#!/usr/bin/env python3
"""Expected output of the separable resampler, computed from its formulas
with every float step rounded to 32 bits through struct.

  resample_golden.py SW SH TW TH triangle|catmullrom
prints the TW x TH x 3 samples of resizing the RGB test picture whose
sample (x, y, c) is (37x + 11y + 101c) mod 256 (8 bits), space-separated.
"""
import math
import struct
import sys


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def kernel(name, x):
    a = abs(x)
    if name == "triangle":
        return 1.0 - a if a < 1.0 else 0.0
    if a < 1.0:
        return (9 * a * a * a - 15 * a * a + 6) / 6
    if a < 2.0:
        return (-3 * a * a * a + 15 * a * a - 24 * a + 12) / 6
    return 0.0


def taps(source, target, name):
    radius = 1.0 if name == "triangle" else 2.0
    ratio = source / target
    scale = max(ratio, 1.0)
    support = radius * scale
    out = []
    for i in range(target):
        centre = (i + 0.5) * ratio
        lo = max(0, math.floor(centre - support))
        hi = min(source, math.ceil(centre + support))
        raw = [kernel(name, (j + 0.5 - centre) / scale) for j in range(lo, hi)]
        total = sum_in_order(raw)
        out.append((lo, [f32(w / total) for w in raw]))
    return out


def sum_in_order(values):
    total = 0.0
    for v in values:
        total += v
    return total


def round_clamp(v, top):
    r = math.floor(abs(v) + 0.5) * (1 if v >= 0 else -1)
    return min(max(r, 0), top)


def main(argv):
    sw, sh, tw, th, name = int(argv[1]), int(argv[2]), int(argv[3]), int(argv[4]), argv[5]
    src = [[[(37 * x + 11 * y + 101 * c) % 256 for c in range(3)] for x in range(sw)]
           for y in range(sh)]
    vertical = taps(sh, th, name)
    horizontal = taps(sw, tw, name)
    out = []
    for y in range(th):
        lo, ws = vertical[y]
        tmp = [[0.0] * 3 for _ in range(sw)]
        for k, w in enumerate(ws):
            for x in range(sw):
                for c in range(3):
                    tmp[x][c] = f32(tmp[x][c] + f32(w * src[lo + k][x][c]))
        for x in range(tw):
            hlo, hws = horizontal[x]
            for c in range(3):
                acc = 0.0
                for k, w in enumerate(hws):
                    acc = f32(acc + f32(w * tmp[hlo + k][c]))
                out.append(round_clamp(acc, 255))
    print(" ".join(str(v) for v in out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
