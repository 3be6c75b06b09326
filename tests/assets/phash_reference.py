#!/usr/bin/env python3
"""A plain reference of the 64-bit perceptual hash of 32 x 32 grey pictures.

Reads pictures from the file named by the first argument, one a line, each
1,024 grey values (0..255) separated by spaces, rows top to bottom; prints
each picture's hash as 16 lower-case hexadecimal digits, one a line.

The hash: the unnormalised two-dimensional DCT-II in double precision, rows
first, with c(n, f) = cos(((n + 0.5) * f) * pi/32), pi/32 written as the
double 0.09817477042468103; the 64 coefficients F(v, u) with v, u < 8; bit
63 - (8v + u) set when the coefficient is above the median of the 64.
"""
import math
import sys

PI_OVER_32 = 0.09817477042468103


def c(n, f):
    return math.cos(((n + 0.5) * f) * PI_OVER_32)


def phash(p):
    r = [[0.0] * 32 for _ in range(32)]
    for y in range(32):
        for u in range(32):
            s = 0.0
            for x in range(32):
                s += c(x, u) * p[y][x]
            r[y][u] = s
    coefficients = []
    for v in range(8):
        for u in range(8):
            s = 0.0
            for y in range(32):
                s += c(y, v) * r[y][u]
            coefficients.append(s)
    ordered = sorted(coefficients)
    median = (ordered[31] + ordered[32]) * 0.5
    value = 0
    for i, f in enumerate(coefficients):
        if f > median:
            value |= 1 << (63 - i)
    return value


def main():
    with open(sys.argv[1]) as f:
        for line in f:
            values = [float(v) for v in line.split()]
            if len(values) != 1024:
                continue
            picture = [values[32 * y:32 * y + 32] for y in range(32)]
            print("%016x" % phash(picture))


if __name__ == "__main__":
    main()
