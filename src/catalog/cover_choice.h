// Which image of a work is its front cover, and which folder names never
// title a work.
//
// A work often holds several images that look like covers: the front
// cover, a back cover ("cover_back.jpg", "表紙裏.png"), the cover of a bonus
// booklet ("特典/表紙.png"), bonus illustrations, scans. The rank below
// orders them so that a front cover in the work's own folder wins:
//   1. not secondary: the file name does not mark a back or bonus image
//      (back, rear, 裏, bonus, 特典, おまけ, ...) and no folder on the path is
//      a bonus folder (特典, おまけ, bonus, extra, ...);
//   2. cover-named: `is_cover_name`, or a store main image
//      ("RJ01234567_img_main.jpg");
//   3. fewer path components (nearer the work's own folder than a "scans"
//      or "Disc 1" subfolder).
// Pure; safe on any thread.
//
//   better_cover(cover_rank("Work/RJ01234567_img_main.jpg"),
//                cover_rank("Work/特典イラスト/illust01.png"))   // true
#pragma once

#include <cstddef>
#include <string_view>

namespace corvale::catalog {

struct CoverRank {
  bool secondary = false;
  bool cover_named = false;
  size_t components = 0;
  friend bool operator==(const CoverRank&, const CoverRank&) = default;
};

// The rank of an image from its '/'-separated path (root-relative; only
// comparisons between images of one work are meaningful).
CoverRank cover_rank(std::string_view relative_path);

// Whether `a` is strictly the better cover; equal ranks are neither.
bool better_cover(const CoverRank& a, const CoverRank& b);

// Whether the file name marks a back cover or a bonus image (stem folded by
// NFKC and lower case: the words back, rear, bonus, omake, tokuten,
// backcover, coverback, jacketback, or 裏, 特典, おまけ anywhere).
bool is_secondary_cover_name(std::string_view path);

// Whether the file name is a store main image: its folded stem ends with
// "img_main".
bool is_main_image_name(std::string_view path);

// Whether a folder of this name holds a work's bonus material: its
// normalised name contains 特典 or おまけ, or one of its words is bonus,
// omake, tokuten, extra or extras.
bool is_bonus_folder_name(std::string_view name);

// Whether a folder of this name is a container or an image folder and so
// never a work's title: a container name of `is_generic_folder_name` other
// than a disc folder (disc folders keep their own title rule), or an image
// folder (scan, スキャン, イラスト, 特典イラスト, illustrations, jacket, 表紙,
// booklet, cg, wallpaper, ... also after a leading 特典 or おまけ).
bool is_untitled_folder_name(std::string_view name);

}  // namespace corvale::catalog
