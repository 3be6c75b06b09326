// Perceptual hashes: 64-bit fingerprints of how a picture or a video looks,
// compared by Hamming distance.
//
//   uint64_t h = perceptual_hash(picture);              // any pixel format
//   uint64_t p = image_phash(picture);                  // "phash-image-v1"
//   std::optional<uint64_t> v = video_phash_from_frames(sheet.frames);  // "phash-video-v1"
//
// perceptual_hash: the picture resampled to 32 x 32 with the triangle
// filter (aspect ratio ignored; a 32 x 32 picture is used as it is), 8-bit
// luma (image::luma_grey), then the unnormalised two-dimensional DCT-II in
// double precision, rows first: R(y, u) = sum over x of c(x, u) P(y, x),
// then F(v, u) = sum over y of c(y, v) R(y, u), each sum in increasing
// index, with c(n, f) = cos(((n + 0.5) f) pi/32) and pi/32 the double
// 0.09817477042468103, no scale factors. Of the 64 coefficients F(v, u)
// with v, u < 8, bit 63 - (8v + u) is set when the coefficient is strictly
// above the median (the mean of the 32nd and 33rd of them in ascending
// order). A picture with a side of 0 counts as black (hash 0).
//
// phash_montage: the first 25 frames, each stretched to 160 x b with the
// triangle filter (b = the largest h x 160 / w of the frames with w > 0,
// integer division, at least 1), placed in reading order on a black
// 800 x 5b canvas of five columns; the canvas's perceptual_hash.
//
// video_phash_from_frames: for each of the 25 positions 0.05 + 0.036k of
// video_phash_positions, the entry at floor(position x n) (at most n - 1) of
// a list of n entries; absent entries are skipped, an entry may be picked
// twice; none when nothing was picked, else the picked frames' montage.
//
// image_phash: the picture scaled to fit 256 x 256 (image::fit_in_box, so
// small pictures are enlarged; image::scale_thumbnail) and hashed.
//
// Nothing here fails or keeps state.
#pragma once  // Map: docs/architecture.md#assets

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/picture.h"

namespace corvale::assets {

inline constexpr size_t kVideoPhashFrames = 25;

uint64_t perceptual_hash(const image::Picture& picture);

uint64_t phash_montage(const std::vector<image::Picture>& frames);

// The 8-bit RGB canvas phash_montage hashes.
image::Picture phash_montage_canvas(const std::vector<image::Picture>& frames);

const std::array<double, kVideoPhashFrames>& video_phash_positions();

// The entries video_phash_from_frames picks from a list of n, in order.
std::vector<size_t> video_phash_indices(size_t n);

std::optional<uint64_t> video_phash_from_frames(
    const std::vector<std::optional<image::Picture>>& frames);

uint64_t image_phash(const image::Picture& picture);

}  // namespace corvale::assets
