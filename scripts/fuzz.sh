#!/usr/bin/env bash
# Builds a libFuzzer target with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it for FUZZ_SECONDS (60 by default).
# The fuzzing run is not part of the test suite or CI.
#   scripts/fuzz.sh                 the JSON reader
#   scripts/fuzz.sh worker_frame    the worker frame reader (FUZZ_SECONDS=300
#                                   for the five-minute run)
#   scripts/fuzz.sh worker_request  the image-tagging and media request
#                                   readers on frame bodies (likewise)
#   scripts/fuzz.sh translate_request  the translation worker's request
#                                   reader on frame bodies (likewise)
#   scripts/fuzz.sh transcript_text the transcript line check and segment
#                                   split on any text (likewise)
#   scripts/fuzz.sh sidecar_text    the subtitle parsers and the sidecar cue
#                                   grouping on any text (likewise)
#   scripts/fuzz.sh whisper_sentences  the Whisper engine's sentence cuts
#                                   and hint rules on random token bytes
#   scripts/fuzz.sh media_request   the media listener's request head
#                                   reader and the byte-range reader
#   scripts/fuzz.sh tsv_import      the edited-TSV decoder and parser on any
#                                   bytes
#   scripts/fuzz.sh audio_decoder   the audio decoder on mutated WAV, MP3,
#                                   FLAC, Ogg, M4A and AAC files
#   scripts/fuzz.sh subtitle_pack   the subtitle pack reader on mutated
#                                   packs
#   scripts/fuzz.sh preview_image   the image toolkit's decode_image and pixel
#                                   steps on mutated JPEG, PNG, WebP and GIF
#                                   files
#   scripts/fuzz.sh preview_waveform  the waveform's direct path on mutated
#                                   audio and video files
#   scripts/fuzz.sh ocr_arrays      the OCR text boxes, line crops and CTC
#                                   decoding on random map and row arrays
#   scripts/fuzz.sh tokenizer_encode  the tokenizer's encode on any text with
#                                   the three generated tokenizer definitions
#   scripts/fuzz.sh exchange_record  the exchange record reader on mutated
#                                   record files of each kind
#   scripts/fuzz.sh lan_request     the LAN server's request head reader,
#                                   Host and token checks and answers
# Findings (crash-*, leak-*, timeout-*) are written to build/fuzz/findings.
# The seed corpora (tests/fuzz/corpus, see its README.md) are replayed by the
# test suite as the tests fuzz_replay_<target>, without libFuzzer.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_TO_RUN="${FUZZ_SECONDS:-60}"
TARGET="${1:-json_reader}"
case "$TARGET" in
  json_reader|worker_frame|worker_request|translate_request|transcript_text|audio_decoder|sidecar_text|whisper_sentences|media_request|subtitle_pack|tsv_import|preview_image|preview_waveform|ocr_arrays|tokenizer_encode|exchange_record|lan_request) ;;
  *) echo "fuzz: unknown target $TARGET (json_reader, worker_frame, worker_request, translate_request, transcript_text, audio_decoder, sidecar_text, whisper_sentences, media_request, subtitle_pack, tsv_import, preview_image, preview_waveform, ocr_arrays, tokenizer_encode, exchange_record or lan_request)" >&2; exit 2 ;;
esac
BUILD="$ROOT/build/fuzz"

# The libraries come from the project's setup; clang and its libFuzzer
# runtime only from here, since neither the build nor CI needs them.
bash "$ROOT/scripts/setup.sh"
fuzz_packages=(clang libclang-rt-dev)
missing=()
for p in "${fuzz_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""; if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "fuzz: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVALE_FUZZ=ON -DCORVALE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target "fuzz_$TARGET" -j "${FUZZ_JOBS:-8}"

# The seeds are the repository's corpus (tests/fuzz/corpus/<target>, which
# the test suite replays); the run reads them and writes what it adds to a
# corpus of its own under the build folder. A finding worth keeping, once
# mended, goes into the repository's corpus so that the suite replays it.
SEEDS="$ROOT/tests/fuzz/corpus/$TARGET"
CORPUS="$BUILD/corpus/$TARGET"
FINDINGS="$BUILD/findings"
mkdir -p "$CORPUS" "$FINDINGS"
case "$TARGET" in
  worker_frame) MAX_LEN=60000 ;;  # frames stay below a pipe's capacity
  media_request|lan_request) MAX_LEN=20000 ;;
  # Short files keep each decode short; the target also stops after 16
  # blocks, so a file that claims a long stream costs no more.
  audio_decoder) MAX_LEN=4096 ;;
  preview_image|preview_waveform|subtitle_pack) MAX_LEN=65536 ;;
  sidecar_text|tsv_import) MAX_LEN=16384 ;;
  whisper_sentences) MAX_LEN=4096 ;;
  # The text encoder's texts are short; 1 KiB covers the cut at 64 ids.
  tokenizer_encode) MAX_LEN=1024 ;;
  *) MAX_LEN=8192 ;;
esac

cd "$FINDINGS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$BUILD/tests/fuzz/fuzz_$TARGET" -max_total_time="$SECONDS_TO_RUN" -max_len="$MAX_LEN" \
  $(case "$TARGET" in audio_decoder|sidecar_text|whisper_sentences|tsv_import|preview_image|preview_waveform|ocr_arrays|tokenizer_encode) ;; *) echo "-dict=$ROOT/tests/fuzz/json.dict" ;; esac) \
  -print_final_stats=1 "$CORPUS" "$SEEDS"
echo "fuzz: no findings in ${SECONDS_TO_RUN} s"
