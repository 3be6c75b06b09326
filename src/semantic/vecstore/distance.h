// The distance kernel of the vector table store: squared Euclidean distance
// between two 768-float vectors, and the nearest of a set of centroids.
//
// The kernel sums in sixteen independent lanes so that the compiler can keep
// them in vector registers; GCC builds an AVX2/FMA clone beside the portable
// one and picks it at load time on processors that have it. The two clones
// may differ in the last bits of a sum (fused multiply-add rounds once).
#pragma once

#include <cstddef>
#include <span>

#include "semantic/vecstore/vecstore.h"

namespace corvale::semantic::vecstore {

// sum over i of (a[i] - b[i])^2 for kDimension values of each.
float squared_l2(const float* a, const float* b);

// The index of the centroid nearest to `v` among `count` centroids laid out
// one after the other (count * kDimension floats); the smaller index on a
// tie. `count` must be at least 1.
std::size_t nearest_centroid(const float* v, const float* centroids, std::size_t count);

}  // namespace corvale::semantic::vecstore
