#include "assets/generate_file.h"

#include <system_error>
#include <utility>

#include "assets/oshash.h"
#include "assets/phash.h"
#include "assets/sprite_sheet.h"
#include "base/file_replace.h"
#include "image/decode_image.h"
#include "image/image_decode.h"
#include "scan/file_stamp.h"
#include "scan/scan_error.h"

namespace corvale::assets {

namespace fs = std::filesystem;

namespace {

Result<void, GenerateFailure> image_step(const std::string& path, const jobs::GenerateOptions& options,
                                     GenerateOutcome& out) {
  const image::ImageLimits limits;
  std::string bytes = TRY(image::read_image_file(path, limits.max_bytes));
  const image::ImageFormat format = TRY(image::image_format_of(bytes, path));
  auto decoder = TRY(image::open_image_decoder(format, std::move(bytes), limits));
  const uint32_t w = decoder->width();
  const uint32_t h = decoder->height();
  if (w == 0 || h == 0)
    return Err{GenerateFailure{GenerateFault::ImageTooLarge, std::string(kImageTooLarge)}};
  VideoFacts facts;
  if (uint64_t{w} * h > kPhashPixelLimit) {
    facts.width = w;
    facts.height = h;
    out.facts = std::move(facts);
    return {};
  }
  const uint16_t orientation = TRY(decoder->orientation());
  image::Picture picture =
      image::apply_orientation(TRY(decoder->decode_picture()), orientation);
  facts.width = picture.width;
  facts.height = picture.height;
  out.facts = std::move(facts);
  if (options.phash) {
    out.fingerprints.push_back({"phash-image-v1", fingerprint_digest(image_phash(picture))});
  }
  return {};
}

// The last component of a generated name, as the index's cues name it.
std::string last_component(const std::string& name) {
  const fs::path p(name);
  return p.has_filename() ? p.filename().string() : std::string();
}

Result<void, GenerateFailure> video_step(const fs::path& cache_dir, const jobs::GenerateClaim& claim,
                                     const jobs::GenerateOptions& options,
                                     const std::atomic<bool>& stop, const GenerateTools& tools,
                                     GenerateOutcome& out) {
  VideoFacts facts = TRY(tools.probe(claim.path));
  if (!facts.video_codec)
    return Err{GenerateFailure{GenerateFault::VideoUnreadable, std::string(kVideoUnreadable)}};
  if (!facts.duration_ms) {
    return Err{GenerateFailure{GenerateFault::VideoDurationUnreadable,
                               std::string(kVideoDurationUnreadable)}};
  }
  const int64_t duration = *facts.duration_ms;

  std::optional<SpriteSheet> sheet;
  if (options.sprites) {
    sheet = TRY(make_sprite_sheet(claim.path, duration, stop, tools.frames));
    const std::string meta = sprite_meta_json(sheet->meta);
    const std::string jpg = generated_file_name("sprite", claim.file_id, claim.input_revision, "jpg");
    const int64_t jpg_size = TRY(write_file_atomically(cache_dir / jpg, sheet->jpeg));
    out.assets.push_back({jpg, meta, "sprite_jpg", 0, jpg_size});
    const std::string vtt_text = sprite_vtt_text(last_component(jpg), duration, sheet->meta);
    const std::string vtt = generated_file_name("sprite", claim.file_id, claim.input_revision, "vtt");
    const int64_t vtt_size = TRY(write_file_atomically(cache_dir / vtt, vtt_text));
    out.assets.push_back({vtt, meta, "sprite_vtt", 0, vtt_size});
  }
  if (options.phash) {
    const std::optional<uint64_t> hash =
        sheet ? video_phash_from_frames(sheet->frames)
              : video_phash_from_frames(read_phash_frames(claim.path, tools.frames));
    if (hash) out.fingerprints.push_back({"phash-video-v1", fingerprint_digest(*hash)});
  }
  out.facts = std::move(facts);
  return {};
}

}  // namespace

GenerateTools native_generate_tools() {
  return GenerateTools{[](const std::string& path) { return probe_video_facts(path); },
                       native_frame_tools()};
}

std::string generated_file_name(std::string_view word, int64_t file_id, int64_t revision,
                                std::string_view extension) {
  std::string name = "generated/";
  name += word;
  name += "-" + std::to_string(file_id) + "-" + std::to_string(revision) + "-v1.";
  name += extension;
  return name;
}

Result<int64_t, std::string> write_file_atomically(const fs::path& target,
                                                   std::string_view bytes) {
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Err{"create folder " + folder.string() + ": " + ec.message()};
  }
  const std::string uuid = random_uuid_hex();
  if (uuid.empty())
    return Err{"create a temporary file beside " + target.string() + ": no random source"};
  const fs::path partial = folder / (uuid + ".partial");
  TRY(write_new_file(partial, bytes, FileSync::on));
  TRY(move_into_place(partial, target, FileSync::on));
  return static_cast<int64_t>(bytes.size());
}

Result<GenerateOutcome, GenerateFailure> generate_one_file(const fs::path& cache_dir,
                                                           const jobs::GenerateClaim& claim,
                                                           const std::string& kind,
                                                           const jobs::GenerateOptions& options,
                                                           const std::atomic<bool>& stop,
                                                           const GenerateTools& tools) {
  auto stamped = scan::stat_file_stamp(claim.path);
  if (!stamped.ok()) return Err{scan::to_string(stamped.error())};
  const scan::FileStamp stamp = std::move(stamped).value();
  if (stamp.byte_size != claim.byte_size || stamp.mtime_ns != claim.mtime_ns)
    return Err{GenerateFailure{GenerateFault::FileChanged, std::string(kFileChangedRescan)}};

  GenerateOutcome out;
  if (options.oshash) {
    const uint64_t hash = TRY(oshash_file(claim.path));
    out.fingerprints.push_back({"oshash-v1", fingerprint_digest(hash)});
  }
  if (kind == "image") {
    TRY(image_step(claim.path, options, out));
  } else {
    TRY(video_step(cache_dir, claim, options, stop, tools, out));
  }
  if (!scan::ensure_file_unchanged(claim.path, stamp).ok())
    return Err{GenerateFailure{GenerateFault::FileChanged, std::string(kFileChangedDuring)}};
  return out;
}

}  // namespace corvale::assets
