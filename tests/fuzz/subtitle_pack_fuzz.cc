// libFuzzer target for the subtitle pack reader over mutated packs: the bytes
// are written to one file that is read as a pack. Whatever the bytes, the
// read ends, and a pack that is accepted holds only the manifest and track
// texts, each well-formed UTF-8 within the entry limit, with a format and a
// language that passed the checks. Run by scripts/fuzz.sh; the test suite
// replays corpus/subtitle_pack (fuzz_replay_subtitle_pack).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "studio/pack_reader.h"
#include "studio/project_input.h"

namespace {

const std::string& pack_path() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/corvale-pack-fuzz-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return tmpl;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvale::studio;
  const std::string& path = pack_path();
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);

  auto pack = read_subtitle_pack(path);
  if (!pack.ok()) return 0;
  if (!pack->manifest.format.starts_with(kPackFormatPrefix)) std::abort();
  if (!is_lang_tag(pack->manifest.language)) std::abort();
  if (!pack->entries.contains("manifest.json")) std::abort();
  for (const auto& [name, text] : pack->entries) {
    if (name != "manifest.json" && !name.starts_with("tracks/")) std::abort();
    if (text.size() > kPackEntryMaxBytes || !corvale::is_well_formed_utf8(text)) std::abort();
  }
  return 0;
}
