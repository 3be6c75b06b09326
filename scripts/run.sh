#!/usr/bin/env bash
# Sets up the machine, builds corvale and starts it with any arguments given.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVALE_BUILD_TESTS=OFF -DCORVALE_BUILD_BENCH=OFF
cmake --build "$ROOT/build/release" -j "$(nproc)"
exec "$ROOT/build/release/src/main/corvale" "$@"
