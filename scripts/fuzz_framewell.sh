#!/usr/bin/env bash
# Runs framewell (built with AddressSanitizer and UndefinedBehaviorSanitizer)
# over mutated video files for FUZZ_SECONDS (180 by default): every run must
# exit 0 or 1; anything else (a sanitizer report, a signal) is a finding.
# Seeds are made with ffmpeg; mutations flip bytes, cut, repeat and splice.
# Findings go to build/fuzz-framewell/findings. Not part of the test suite.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build/asan"
OUT="$ROOT/build/fuzz-framewell"
SECONDS_TO_RUN="${FUZZ_SECONDS:-180}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVALE_SANITIZE=ON \
  -DCORVALE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target framewell -j "${FUZZ_JOBS:-6}"
EXE="$BUILD/src/main/native/framewell"

mkdir -p "$OUT/seeds" "$OUT/findings" "$OUT/work"
make_seed() {
  local name="$1"; shift
  [ -f "$OUT/seeds/$name" ] || ffmpeg -nostdin -v error -y -f lavfi \
    -i testsrc=size=96x64:rate=25:duration=1 "$@" "$OUT/seeds/$name"
}
make_seed h264.mp4 -c:v libx264 -pix_fmt yuv420p -g 5
make_seed crop.mp4 -c:v libx264 -pix_fmt yuv420p -bsf:v h264_metadata=crop_bottom=8
make_seed vp8.webm -c:v libvpx
make_seed ffv1.mkv -c:v ffv1
make_seed mpeg2.mpg -c:v mpeg2video -f mpeg
make_seed mjpeg.avi -c:v mjpeg
make_seed mpeg4.mov -c:v mpeg4

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
python3 - "$EXE" "$OUT" "$SECONDS_TO_RUN" <<'PY'
import base64, os, random, shutil, subprocess, sys, time
exe, out, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
seeds = [open(os.path.join(out, "seeds", n), "rb").read() for n in sorted(os.listdir(os.path.join(out, "seeds")))]
target = os.path.join(out, "work", "input")
arg = base64.b64encode(target.encode("utf-16-le")).decode()
rng = random.Random(int(os.environ.get("FUZZ_SEED", "1")))

def mutate(data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        op = rng.randrange(5)
        if not data:
            break
        i = rng.randrange(len(data))
        if op == 0:
            data[i] = rng.randrange(256)
        elif op == 1:
            data[i] ^= 1 << rng.randrange(8)
        elif op == 2:
            del data[i:i + rng.randint(1, 64)]
        elif op == 3:
            data[i:i] = data[i:i + rng.randint(1, 64)]
        else:
            data[i:i + 4] = rng.choice([b"\xff\xff\xff\xff", b"\x00\x00\x00\x00", b"\x7f\xff\xff\xff", b"\x80\x00\x00\x00"])
    return bytes(data)

runs = findings = 0
start = time.monotonic()
while time.monotonic() - start < seconds:
    data = mutate(rng.choice(seeds))
    with open(target, "wb") as f:
        f.write(data)
    args = rng.choice([["info", arg], ["frame", arg, rng.choice(["0", "0.5", "1", "0.1"]), rng.choice(["16", "160", "768", "1024"])]])
    try:
        p = subprocess.run([exe] + args, capture_output=True, timeout=60)
        code = p.returncode
    except subprocess.TimeoutExpired:
        code = "timeout"
    runs += 1
    if code not in (0, 1):
        findings += 1
        name = os.path.join(out, "findings", "finding-%d" % findings)
        shutil.copy(target, name)
        with open(name + ".txt", "w") as f:
            f.write("args: %s\nexit: %s\n" % (args[0] + " " + " ".join(args[2:]), code))
            if code != "timeout":
                f.write(p.stderr.decode("utf-8", "replace"))
print("fuzz-framewell: %d runs, %d findings" % (runs, findings))
sys.exit(1 if findings else 0)
PY
