/*
 * Wraps one FFmpeg input context, which MediaFile owns from opening to destruction. Opening also
 * probes the streams, so the duration and codec parameters are available to the later calls.
 * grab_frame builds a decoder for its own use, seeks the shared context, feeds packets until one
 * picture comes out, and returns it with its crop rectangle. Because it moves the read position,
 * it is not const.
 */
#include "media_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdarg>

namespace corvale::framewell {
namespace {

void drop_log(void*, int, const char*, va_list) {}

// The FFmpeg free functions want the address of a pointer so they can null it; the by-value
// parameter supplies a local copy for that.
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The first video stream that is not a still picture attached to the file
// (cover art); -1 when there is none.
int first_video_stream(const AVFormatContext& format) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream* s = format.streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The decoder's crop fields as an aperture, when it set any. Fields that
// cannot describe a rectangle of this frame give an aperture that
// choose_crop_rect refuses.
std::optional<Aperture> decoder_aperture(const AVFrame& f) {
  if (f.crop_left == 0 && f.crop_right == 0 && f.crop_top == 0 && f.crop_bottom == 0) {
    return std::nullopt;
  }
  const auto w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  // Each margin is compared with what the opposite one leaves, because adding unsigned margins
  // could wrap around and pass.
  if (f.crop_left > w || f.crop_right > w - f.crop_left || f.crop_top > h ||
      f.crop_bottom > h - f.crop_top) {
    return Aperture{-1, -1, 0, 0};
  }
  // A 1920x1088 frame with a bottom margin of 8 gives offsets 0,0 and size 1920x1080. Margins that
  // use up a whole side give size 0, which choose_crop_rect also refuses.
  return Aperture{static_cast<int64_t>(f.crop_left), static_cast<int64_t>(f.crop_top),
                  static_cast<int64_t>(w - f.crop_left - f.crop_right),
                  static_cast<int64_t>(h - f.crop_top - f.crop_bottom)};
}

}  // namespace

void quiet_media_libraries() {
  av_log_set_level(AV_LOG_QUIET);
  av_log_set_callback(drop_log);
}

void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }

void MediaFile::FormatCloser::operator()(AVFormatContext* context) const {
  avformat_close_input(&context);
}

std::optional<MediaFile> MediaFile::open(const std::string& path) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* context = nullptr;
  const std::string url = "file:" + path;
  const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
  // avformat_open_input leaves unused entries in the dictionary, so it is freed on success and
  // failure alike. On failure the library has already freed the context.
  av_dict_free(&options);
  if (opened < 0) return std::nullopt;
  // Ownership passes to file before probing, so a failed probe still closes the input.
  MediaFile file(context);
  if (avformat_find_stream_info(context, nullptr) < 0) return std::nullopt;
  return file;
}

std::optional<uint64_t> MediaFile::duration_ms() const {
  const int64_t us = format_->duration;
  if (us == AV_NOPTS_VALUE || us < 0) return std::nullopt;
  // FFmpeg's container duration is in microseconds: 1234567 becomes 1234.
  return static_cast<uint64_t>(us / 1000);
}

std::optional<DecodedFrame> MediaFile::grab_frame(double fraction) {
  AVFormatContext& format = *format_;
  const int index = first_video_stream(format);
  if (index < 0 || format.duration == AV_NOPTS_VALUE || format.duration < 0) return std::nullopt;
  const AVCodecParameters& par = *format.streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par.codec_id);
  if (!codec) return std::nullopt;
  std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), &par) < 0) return std::nullopt;
  // Frames keep their coded size; the visible part is chosen below.
  decoder->apply_cropping = 0;
  // Frame threading would delay the first picture by extra packets, which would count against the
  // read limit.
  decoder->thread_count = 1;
  // This bounds the area, not each side: 16384x4096 has exactly the permitted 67108864 pixels, so
  // the sides are checked again after decoding.
  decoder->max_pixels = int64_t{kMaxFrameSide} * kMaxFrameSide;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return std::nullopt;

  int64_t target =
      static_cast<int64_t>(std::trunc(static_cast<double>(format.duration) * fraction));
  // Timestamps need not begin at zero. For a 10 s file starting at 1 s, fraction 0.5 gives 5000000
  // + 1000000 microseconds. Stream index -1 in the seek selects this time base.
  if (format.start_time != AV_NOPTS_VALUE) target += format.start_time;
  if (av_seek_frame(&format, -1, target, AVSEEK_FLAG_BACKWARD) < 0) return std::nullopt;

  FramePtr frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  if (!frame || !packet) return std::nullopt;
  bool got = false;
  // Packets of other streams count towards the limit too, so a file with much interleaved audio
  // can use it up before a picture appears.
  for (int reads = 0; reads < kMaxPacketReads && !got; ++reads) {
    const int read = av_read_frame(&format, packet.get());
    if (read == AVERROR_EOF) {
      // The file ended: the decoder may still hold frames.
      if (avcodec_send_packet(decoder.get(), nullptr) < 0) return std::nullopt;
      got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
      break;
    }
    if (read < 0) return std::nullopt;
    if (packet->stream_index != index) {
      av_packet_unref(packet.get());
      continue;
    }
    const int sent = avcodec_send_packet(decoder.get(), packet.get());
    // The decoder keeps its own reference to the data it needs, so the packet is released at once,
    // before the error check, and can be reused.
    av_packet_unref(packet.get());
    if (sent < 0) return std::nullopt;
    const int received = avcodec_receive_frame(decoder.get(), frame.get());
    if (received == 0) {
      // EAGAIN only means that the decoder wants more input, so the loop goes on; other errors end
      // the search.
      got = true;
    } else if (received != AVERROR(EAGAIN)) {
      return std::nullopt;
    }
  }
  if (!got) return std::nullopt;
  if (frame->width < 1 || frame->height < 1 || frame->width > kMaxFrameSide ||
      frame->height > kMaxFrameSide) {
    return std::nullopt;
  }
  const CropRect crop = choose_crop_rect(frame->width, frame->height, decoder_aperture(*frame),
                                         par.width, par.height);
  // The frame holds its own references to the picture buffers and stays valid after the decoder is
  // freed on return.
  return DecodedFrame{std::move(frame), crop};
}

}  // namespace corvale::framewell
