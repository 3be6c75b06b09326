// The model of TinySegmenter, the compact Japanese word segmenter: a bias
// and 42 tables of feature scores, keyed by the text of a feature (the
// characters, character classes or previous decisions around a position).
// tinysegmenter_model.cc is generated from the reference package by
// scripts/tinysegmenter/gen_model.mjs; the segmenter is tinysegmenter.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvale::jobs {

struct ModelEntry {
  std::string_view key;
  int32_t score = 0;
};

using ModelTable = std::span<const ModelEntry>;

// Field order is the alphabetical order of the tables' names, which the
// generator follows.
struct TinySegmenterModel {
  int32_t bias = 0;
  ModelTable bc1, bc2, bc3, bp1, bp2, bq1, bq2, bq3, bq4, bw1, bw2, bw3;
  ModelTable tc1, tc2, tc3, tc4, tq1, tq2, tq3, tq4, tw1, tw2, tw3, tw4;
  ModelTable uc1, uc2, uc3, uc4, uc5, uc6, up1, up2, up3, uq1, uq2, uq3;
  ModelTable uw1, uw2, uw3, uw4, uw5, uw6;
};

const TinySegmenterModel& tinysegmenter_model();

}  // namespace corvale::jobs
