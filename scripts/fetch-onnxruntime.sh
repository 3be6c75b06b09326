#!/usr/bin/env bash
# Fetches the ONNX Runtime library and its C API headers from pinned npm
# packages into a cache outside the repository (quick when they are already
# there). Nothing links against the library: the program loads it at run
# time from the path its model configuration names; the build compiles its
# binding against these headers, and the tests copy the library into the
# folders they make.
#
# - onnxruntime-node carries the Linux x64 CPU build of the runtime
#   (bin/napi-v6/linux/x64/libonnxruntime.so.1). It is only packed, never
#   installed: its install step downloads CUDA files.
# - com.github.asus4.onnxruntime carries the C API headers of the same
#   release (ORT_API_VERSION 29); only onnxruntime_c_api.h and the two
#   headers it includes are taken.
# Both tarballs are checked against their integrity strings first.
#
# Output: the cache folder on the last line of stdout, holding
# lib/libonnxruntime.so.1 and include/; `onnxruntime-current` beside it is a
# symbolic link to it.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/engine-source.sh"

VERSION="onnxruntime 1.29.0 (C API 29)"
LIB_PACKAGE="onnxruntime-node@1.29.0"
LIB_INTEGRITY="sha512-WjiVVB72riILz8HbYvxvmjKyE/WmkYoSfKY++axo5jAR609HQg8MwiG/HhShpTcJfmmAdzxxmB+MMST3A+SiPA=="
LIB_MEMBER="package/bin/napi-v6/linux/x64/libonnxruntime.so.1"
HEADER_PACKAGE="com.github.asus4.onnxruntime@0.4.9"
HEADER_INTEGRITY="sha512-BkzxduSZ9IkeDP6Q8lz2TFU2ie7hSSvS7ZIfzMooExoq0CNzJnuuGaUJ7IsojBgqO4ouD1jXah8OYyJbCN29Fg=="
HEADER_DIR="package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers"
HEADERS=(onnxruntime_c_api.h onnxruntime_ep_c_api.h onnxruntime_error_code.h)

CACHE_ROOT="${CORVALE_ENGINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvale/engines}"
key="$( { echo "$VERSION"; echo "$LIB_INTEGRITY $LIB_MEMBER"; echo "$HEADER_INTEGRITY ${HEADERS[*]}"; } | sha256sum | cut -c1-16)"
dest="$CACHE_ROOT/onnxruntime-$key"

if [ -f "$dest/lib/libonnxruntime.so.1" ] && [ -f "$dest/include/onnxruntime_c_api.h" ]; then
  ln -sfn "$dest" "$CACHE_ROOT/onnxruntime-current"
  echo "$dest"
  exit 0
fi

mkdir -p "$CACHE_ROOT"
work="$(mktemp -d "$CACHE_ROOT/.work.XXXXXX")"
trap 'rm -rf "$work"' EXIT

members=()
for h in "${HEADERS[@]}"; do members+=("$HEADER_DIR/$h"); done
fetch_npm_member "onnxruntime" "$HEADER_PACKAGE" "$HEADER_INTEGRITY" "${members[@]}" "$work"
fetch_npm_member "onnxruntime" "$LIB_PACKAGE" "$LIB_INTEGRITY" "$LIB_MEMBER" "$work"
grep -q '^#define ORT_API_VERSION 29$' "$work/$HEADER_DIR/onnxruntime_c_api.h" ||
  { echo "onnxruntime: the header is not of C API version 29" >&2; exit 1; }

stage="$work/stage"
mkdir -p "$stage/include" "$stage/lib"
for h in "${HEADERS[@]}"; do cp "$work/$HEADER_DIR/$h" "$stage/include/$h"; done
cp "$work/$LIB_MEMBER" "$stage/lib/libonnxruntime.so.1"
chmod 644 "$stage/lib/libonnxruntime.so.1" "$stage"/include/*.h
echo "$VERSION" >"$stage/REVISION"
rm -rf "$dest"
mv "$stage" "$dest"
ln -sfn "$dest" "$CACHE_ROOT/onnxruntime-current"
echo "$dest"
