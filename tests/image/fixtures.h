// Fixture files of the image tests: PNGs and EXIF segments written by
// make_fixture.py, JPEGs by ffmpeg.
#pragma once

#include <cstdlib>
#include <string>

namespace corvale::image::testing {

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// make_fixture.py png OUT W H CHANNELS BITS PATTERN [extra]
inline bool make_png(const std::string& out, int w, int h, int channels, int bits,
                     const std::string& pattern, const std::string& extra = {}) {
  return run("python3 " + quoted(IMAGE_FIXTURE_PY) + " png " + quoted(out) + " " +
             std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(channels) + " " +
             std::to_string(bits) + " " + quoted(pattern) + " " + extra);
}

// A `w` x `h` JPEG of ffmpeg's test pattern, with an EXIF orientation when
// `orientation` is not 0.
inline bool make_jpeg(const std::string& out, int w, int h, int orientation = 0,
                      const std::string& source = "testsrc") {
  const std::string plain = orientation ? out + ".plain.jpg" : out;
  if (!run("ffmpeg -nostdin -v error -y -f lavfi -i " + source + "=size=" + std::to_string(w) +
           "x" + std::to_string(h) + " -frames:v 1 -q:v 3 " + quoted(plain)))
    return false;
  if (!orientation) return true;
  return run("python3 " + quoted(IMAGE_FIXTURE_PY) + " exif " + quoted(plain) + " " +
             quoted(out) + " " + std::to_string(orientation));
}

}  // namespace corvale::image::testing
