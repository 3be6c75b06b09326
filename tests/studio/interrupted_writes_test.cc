// Files the studio writes for the user survive a kill -9 at any moment: a
// child process runs an export and a pack import's sidecar step and is
// killed at random moments, many of them while a file is being written.
// No file under a final name may then be shorter than its complete form,
// and running the steps again repairs everything: the part files are gone
// and each output is there once, complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "studio/export_files.h"
#include "studio/export_names.h"
#include "studio/pack_import.h"
#include "studio/part_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace corvale::studio {
namespace {

using corvale::testing::names_in;
using corvale::testing::read_file;
using corvale::testing::TempDir;

constexpr int kRounds = 24;
constexpr size_t kChunk = 8 * 1024;

// Three tracks of about 80 KiB of SubRip each.
ExportInput big_export(const std::string& folder) {
  ExportInput input;
  input.folder = folder;
  input.format = "srt";
  input.work_title = "Work";
  input.language = "en";
  const std::string filler(120, 'x');
  for (int track = 0; track < 3; ++track)
    for (int i = 0; i < 500; ++i) {
      StudioLine l;
      l.span_id = track * 10000 + i + 1;
      l.media_id = track + 1;
      l.track = "Track " + std::to_string(track);
      l.start_ms = i * 1000;
      l.end_ms = i * 1000 + 900;
      l.source = "line " + std::to_string(i);
      l.machine = "text " + std::to_string(i) + " " + filler;
      input.lines.push_back(std::move(l));
    }
  return input;
}

std::string big_subtitle(char fill) {
  std::string text;
  for (int i = 0; i < 1000; ++i)
    text += std::to_string(i + 1) + "\n00:00:01,000 --> 00:00:02,000\n" + std::string(100, fill) +
            "\n\n";
  return text;
}

// A kill -9 leaves the page cache intact, so flushing to the disk has no
// part in what is tested here; the writers skip it to keep the test short.
FileWriter unflushed_writer() {
  return FileWriter{&write_all_to_fd, [](int) { return 0; }};
}

// A writer that works in small chunks with a pause after each, and tells
// the parent through `signal_fd` each time a file's first chunk is out.
FileWriter slow_writer(int signal_fd) {
  return FileWriter{[signal_fd](int fd, std::string_view bytes) {
                      bool first = true;
                      while (!bytes.empty()) {
                        const std::string_view chunk = bytes.substr(0, kChunk);
                        if (const int e = write_all_to_fd(fd, chunk); e != 0) return e;
                        bytes.remove_prefix(chunk.size());
                        if (first) {
                          const char byte = 'w';
                          (void)!::write(signal_fd, &byte, 1);
                          first = false;
                        }
                        std::this_thread::sleep_for(std::chrono::microseconds(300));
                      }
                      return 0;
                    },
                    [](int) { return 0; }};
}

struct Layout {
  std::string export_folder;
  std::string audio;
  std::string audio_folder;
};

Layout layout_in(const std::string& root) {
  Layout l{root + "/export", root + "/library/track.flac", root + "/library"};
  std::filesystem::create_directories(l.audio_folder);
  std::filesystem::create_directories(l.export_folder);
  return l;
}

void run_steps(const Layout& l, const std::string& source, const std::string& translation,
               const FileWriter& writer) {
  (void)export_studio_files(big_export(l.export_folder), writer);
  (void)write_pack_sidecars(l.audio, source, translation, "en", writer);
}

// Each file in `folder` by name; part files apart.
struct Seen {
  std::map<std::string, std::string> finals;
  int parts = 0;
};
Seen seen_in(const std::string& folder) {
  Seen s;
  for (const std::string& name : names_in(folder)) {
    if (is_part_file_name(name))
      ++s.parts;
    else
      s.finals[name] = read_file(folder + "/" + name);
  }
  return s;
}

std::vector<std::string> names_of(const std::map<std::string, std::string>& files) {
  std::vector<std::string> out;
  for (const auto& [name, text] : files) out.push_back(name);
  return out;
}

TEST(InterruptedWrites, AKillLeavesNoShortFileAndARerunRepairsEverything) {
  const std::string source = big_subtitle('s');
  const std::string translation = big_subtitle('t');

  // The complete forms, from an undisturbed run.
  TempDir reference_dir;
  const Layout reference = layout_in(reference_dir.path());
  run_steps(reference, source, translation, unflushed_writer());
  const std::map<std::string, std::string> exported = seen_in(reference.export_folder).finals;
  const std::map<std::string, std::string> sidecars = seen_in(reference.audio_folder).finals;
  ASSERT_EQ(exported.size(), 3u);
  ASSERT_EQ(sidecars.size(), 2u);
  constexpr int kFiles = 5;

  std::mt19937 random(20240611);
  int in_write_kills = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    const Layout l = layout_in(dir.path());
    int signals[2];
    ASSERT_EQ(::pipe(signals), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(signals[0]);
      run_steps(l, source, translation, slow_writer(signals[1]));
      ::_exit(0);
    }
    ::close(signals[1]);
    // Half the rounds kill just after the k-th file's writing began, the
    // others at any moment of the whole run.
    if (round % 2 == 0) {
      const int wanted = std::uniform_int_distribution<int>(1, kFiles)(random);
      char byte;
      for (int got = 0; got < wanted && ::read(signals[0], &byte, 1) == 1; ++got) {
      }
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    } else {
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 25000)(random)));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(signals[0]);

    // Whatever has a final name is whole.
    const Seen exported_now = seen_in(l.export_folder);
    const Seen sidecars_now = seen_in(l.audio_folder);
    if (exported_now.parts + sidecars_now.parts > 0) ++in_write_kills;
    for (const auto& [name, text] : exported_now.finals) {
      ASSERT_TRUE(exported.contains(name)) << name;
      EXPECT_EQ(text.size(), exported.at(name).size()) << name;
      EXPECT_TRUE(text == exported.at(name)) << name;
    }
    for (const auto& [name, text] : sidecars_now.finals) {
      ASSERT_TRUE(sidecars.contains(name)) << name;
      EXPECT_EQ(text.size(), sidecars.at(name).size()) << name;
      EXPECT_TRUE(text == sidecars.at(name)) << name;
    }

    // A rerun removes the part files and leaves each output once, whole:
    // an export never replaces, so a file the killed run had finished is
    // kept and the new one takes the next name; one it had not finished
    // gets its first name.
    run_steps(l, source, translation, unflushed_writer());
    const Seen exported_after = seen_in(l.export_folder);
    const Seen sidecars_after = seen_in(l.audio_folder);
    EXPECT_EQ(exported_after.parts, 0);
    EXPECT_EQ(sidecars_after.parts, 0);
    EXPECT_EQ(names_of(sidecars_after.finals), names_of(sidecars));
    EXPECT_TRUE(sidecars_after.finals == sidecars);
    std::map<std::string, std::string> expected_after;
    for (const auto& [name, text] : exported) {
      expected_after[name] = text;
      if (exported_now.finals.contains(name))
        expected_after[std::filesystem::path(numbered_path(name, 1)).string()] = text;
    }
    EXPECT_EQ(names_of(exported_after.finals), names_of(expected_after));
    EXPECT_TRUE(exported_after.finals == expected_after);
  }
  // The kills did land inside writes.
  std::printf("%d of %d kills landed inside a write\n", in_write_kills, kRounds);
  EXPECT_GE(in_write_kills, kRounds / 4);
}

}  // namespace
}  // namespace corvale::studio
