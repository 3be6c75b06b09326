#include "audio/spectrum.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/tx.h>
}

namespace corvale::audio {

static_assert(sizeof(ComplexF) == sizeof(AVComplexFloat));

Spectrum512::Spectrum512() {
  const float scale = 1.0f;
  av_tx_fn fn = nullptr;
  if (av_tx_init(&ctx_, &fn, AV_TX_FLOAT_FFT, 0, kSize, &scale, 0) < 0 || fn == nullptr) {
    std::fprintf(stderr, "corvale: av_tx_init failed for a 512-point transform\n");
    std::abort();
  }
  fn_ = fn;
}

Spectrum512::~Spectrum512() { av_tx_uninit(&ctx_); }

void Spectrum512::transform() { fn_(ctx_, out_.data(), in_.data(), sizeof(AVComplexFloat)); }

}  // namespace corvale::audio
