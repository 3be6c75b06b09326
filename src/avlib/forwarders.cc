#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "avlib/avlib.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libavutil/tx.h>
}

namespace corvale::avlib {
namespace {

#define CORVALE_AV_STR2(x) #x
#define CORVALE_AV_STR(x) CORVALE_AV_STR2(x)

enum Library { kUtil, kCodec, kFormat, kLibraries };

constexpr const char* kFileNames[kLibraries] = {
    "libavutil.so." CORVALE_AV_STR(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." CORVALE_AV_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." CORVALE_AV_STR(LIBAVFORMAT_VERSION_MAJOR),
};

// The library's handle, or null when it cannot be loaded (said once).
// Never closed: FFmpeg keeps state for the process's life.
void* handle(Library lib) {
  static std::once_flag once[kLibraries];
  static void* handles[kLibraries] = {};
  std::call_once(once[lib], [lib] {
    handles[lib] = dlopen(kFileNames[lib], RTLD_NOW | RTLD_LOCAL);
    if (!handles[lib]) {
      const char* why = dlerror();
      std::fprintf(stderr, "media library %s could not be loaded: %s\n", kFileNames[lib],
                   why ? why : "unknown error");
    }
  });
  return handles[lib];
}

void* resolve(Library lib, const char* name) {
  void* h = handle(lib);
  if (!h) return nullptr;
  void* fn = dlsym(h, name);
  if (!fn) std::fprintf(stderr, "media library %s has no %s\n", kFileNames[lib], name);
  return fn;
}

}  // namespace

bool libraries_load() {
  return handle(kUtil) != nullptr && handle(kCodec) != nullptr && handle(kFormat) != nullptr;
}

}  // namespace corvale::avlib

// Each forwarder finds its function once (a thread-safe static) and calls it.
#define CORVALE_AV_CALL(LIB, RET, NAME, PARAMS, ARGS, FAILED)                            \
  RET NAME PARAMS {                                                                      \
    using Fn = RET(*) PARAMS;                                                            \
    static const Fn fn = reinterpret_cast<Fn>(                                           \
        corvale::avlib::resolve(corvale::avlib::LIB, #NAME));                           \
    if (!fn) return FAILED;                                                              \
    return fn ARGS;                                                                      \
  }
#define CORVALE_AV_VOID(LIB, NAME, PARAMS, ARGS)                                         \
  void NAME PARAMS {                                                                     \
    using Fn = void(*) PARAMS;                                                           \
    static const Fn fn = reinterpret_cast<Fn>(                                           \
        corvale::avlib::resolve(corvale::avlib::LIB, #NAME));                           \
    if (fn) fn ARGS;                                                                     \
  }

extern "C" {

// libavutil
CORVALE_AV_VOID(kUtil, av_dict_free, (AVDictionary** m), (m))
CORVALE_AV_CALL(kUtil, int, av_dict_set,
                (AVDictionary** pm, const char* key, const char* value, int flags),
                (pm, key, value, flags), AVERROR(ENOSYS))
CORVALE_AV_CALL(kUtil, AVFrame*, av_frame_alloc, (void), (), nullptr)
CORVALE_AV_VOID(kUtil, av_frame_free, (AVFrame** frame), (frame))
CORVALE_AV_VOID(kUtil, av_frame_unref, (AVFrame* frame), (frame))
CORVALE_AV_VOID(kUtil, av_free, (void* ptr), (ptr))
CORVALE_AV_VOID(kUtil, av_freep, (void* ptr), (ptr))
CORVALE_AV_CALL(kUtil, enum AVSampleFormat, av_get_packed_sample_fmt,
                (enum AVSampleFormat sample_fmt), (sample_fmt), AV_SAMPLE_FMT_NONE)
CORVALE_AV_VOID(kUtil, av_log_set_level, (int level), (level))
CORVALE_AV_CALL(kUtil, void*, av_malloc, (size_t size), (size), nullptr)
CORVALE_AV_CALL(kUtil, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq),
                (a, bq, cq), 0)
CORVALE_AV_CALL(kUtil, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt),
                (sample_fmt), 0)
CORVALE_AV_CALL(kUtil, char*, av_strdup, (const char* s), (s), nullptr)
CORVALE_AV_CALL(kUtil, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size),
                (errnum, errbuf, errbuf_size), AVERROR(ENOSYS))
CORVALE_AV_CALL(kUtil, int, av_tx_init,
                (AVTXContext * *ctx, av_tx_fn* tx, enum AVTXType type, int inv, int len,
                 const void* scale, uint64_t flags),
                (ctx, tx, type, inv, len, scale, flags), AVERROR(ENOSYS))
CORVALE_AV_VOID(kUtil, av_tx_uninit, (AVTXContext * *ctx), (ctx))

// libavcodec
CORVALE_AV_CALL(kCodec, AVPacket*, av_packet_alloc, (void), (), nullptr)
CORVALE_AV_VOID(kCodec, av_packet_free, (AVPacket** pkt), (pkt))
CORVALE_AV_VOID(kCodec, av_packet_unref, (AVPacket* pkt), (pkt))
CORVALE_AV_CALL(kCodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec),
                nullptr)
CORVALE_AV_CALL(kCodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id),
                nullptr)
CORVALE_AV_VOID(kCodec, avcodec_free_context, (AVCodecContext** avctx), (avctx))
CORVALE_AV_CALL(kCodec, const char*, avcodec_get_name, (enum AVCodecID id), (id), "unknown")
CORVALE_AV_CALL(kCodec, int, avcodec_open2,
                (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
                (avctx, codec, options), AVERROR(ENOSYS))
CORVALE_AV_CALL(kCodec, int, avcodec_parameters_to_context,
                (AVCodecContext * codec, const AVCodecParameters* par), (codec, par),
                AVERROR(ENOSYS))
CORVALE_AV_CALL(kCodec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame),
                (avctx, frame), AVERROR(ENOSYS))
CORVALE_AV_CALL(kCodec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt),
                (avctx, avpkt), AVERROR(ENOSYS))

// libavformat
CORVALE_AV_CALL(kFormat, int, av_find_best_stream,
                (AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb,
                 int related_stream, const AVCodec** decoder_ret, int flags),
                (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags), AVERROR(ENOSYS))
CORVALE_AV_CALL(kFormat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt),
                AVERROR(ENOSYS))
CORVALE_AV_CALL(kFormat, AVFormatContext*, avformat_alloc_context, (void), (), nullptr)
CORVALE_AV_VOID(kFormat, avformat_close_input, (AVFormatContext** s), (s))
CORVALE_AV_CALL(kFormat, int, avformat_find_stream_info,
                (AVFormatContext * ic, AVDictionary** options), (ic, options), AVERROR(ENOSYS))
CORVALE_AV_CALL(kFormat, int, avformat_open_input,
                (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt,
                 AVDictionary** options),
                (ps, url, fmt, options), AVERROR(ENOSYS))
CORVALE_AV_CALL(kFormat, AVIOContext*, avio_alloc_context,
                (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                 int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                 int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                 int64_t (*seek)(void* opaque, int64_t offset, int whence)),
                (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek),
                nullptr)
CORVALE_AV_VOID(kFormat, avio_context_free, (AVIOContext** s), (s))

}  // extern "C"
