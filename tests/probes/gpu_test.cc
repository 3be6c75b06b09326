#include "probes/gpu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/utf8.h"

namespace corvale::probes {
namespace {

namespace fs = std::filesystem;

TEST(GpuListing, ParsesEntriesAndSkipsOtherLines) {
  const char* listing =
      "ggml_vulkan: Found 2 Vulkan devices:\n"
      "Available devices:\n"
      "  Vulkan0: Intel(R) UHD Graphics 770 (16240 MiB, 16240 MiB free)\r\n"
      "  Vulkan1: NVIDIA GeForce RTX 4070 (12282 MiB, 11900 MiB free)\n"
      "\n"
      "Vulkan 2: spaced id (100 MiB)\n"  // blank in the id
      "VulkanX: id ends in a letter (100 MiB)\n"
      ": empty id (100 MiB)\n"
      "CUDA0: no size\n"          // no " ("
      "CUDA1: empty paren ( )\n"  // no token
      "CUDA2: signed (-5 MiB)\n"
      "CUDA3: lone plus (+ MiB)\n"
      "CUDA4: overflow (18446744073709551616 MiB)\n"
      "CUDA5: plus sign (+7 MiB)\n"
      "CUDA6:no blank after colon (1 MiB)\n";
  std::vector<GpuDevice> want = {
      {"Vulkan0", "Intel(R) UHD Graphics 770", 16240},
      {"Vulkan1", "NVIDIA GeForce RTX 4070", 12282},
      {"CUDA5", "plus sign", 7},
  };
  EXPECT_EQ(parse_gpu_device_lines(listing), want);
}

TEST(GpuListing, VendorWords) {
  struct Case {
    const char* description;
    bool discrete;
  } cases[] = {
      {"NVIDIA GeForce RTX 4070", true},
      {"AMD RADEON RX 7900 XTX", true},  // capitals match the small vendor words
      {"AMD Radeon Pro W7600", true},
      {"Intel(R) Arc(TM) A770 Graphics", true},
      {"Intel Arc A380", true},
      {"Quadro P2000", true},
      {"AMD Radeon(TM) Graphics", false},  // integrated
      {"Intel(R) UHD Graphics 770", false},
      {"Search Architecture", false},  // "arc" inside a word, no blank after it
      {"llvmpipe (LLVM 15.0.6, 256 bits)", false},
      {"Monarch", false},  // ends with "arch", never "arc "
  };
  for (const auto& c : cases)
    EXPECT_EQ(gpu_vendor_keywords(GpuDevice{"Vulkan0", c.description, 1}), c.discrete)
        << c.description;
}

TEST(GpuListing, Choice) {
  struct Case {
    const char* name;
    const char* listing;
    std::optional<std::string> want;
  } cases[] = {
      {"heading, integrated and one discrete",
       "Available devices:\n"
       "  Vulkan0: Intel(R) UHD Graphics 770 (16240 MiB, 16000 MiB free)\n"
       "  Vulkan1: NVIDIA GeForce RTX 3060 (12288 MiB, 12000 MiB free)\n",
       "Vulkan1"},
      {"tie goes to the later device",
       "Vulkan0: NVIDIA GeForce RTX 3060 (12288 MiB)\n"
       "Vulkan1: NVIDIA GeForce RTX 3060 (12288 MiB)\n",
       "Vulkan1"},
      {"larger memory wins over order",
       "Vulkan0: NVIDIA GeForce RTX 4090 (24564 MiB)\n"
       "Vulkan1: AMD Radeon RX 6600 (8176 MiB)\n"
       "Vulkan2: Intel(R) UHD Graphics (30000 MiB)\n",
       "Vulkan0"},
      {"one device only, even discrete", "Vulkan0: NVIDIA GeForce RTX 4090 (24564 MiB)\n",
       std::nullopt},
      {"no discrete device",
       "Vulkan0: Intel(R) UHD Graphics 770 (16240 MiB)\n"
       "Vulkan1: llvmpipe (LLVM 15.0.6, 256 bits) (2048 MiB)\n",
       std::nullopt},
      {"id with a blank is skipped, leaving one device",
       "Vulkan 0: NVIDIA GeForce RTX 4090 (24564 MiB)\n"
       "Vulkan1: Intel(R) UHD Graphics 770 (16240 MiB)\n",
       std::nullopt},
      {"arc inside a word does not match",
       "Vulkan0: Search Architecture (100 MiB)\n"
       "Vulkan1: Monarch (200 MiB)\n",
       std::nullopt},
      {"nothing at all", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_gpu_from_listing(c.listing), c.want) << c.name;
}

// A stand-in language-model server: a shell script written by the test.
class FakeServer {
 public:
  explicit FakeServer(const std::string& body) {
    std::string templ = (fs::temp_directory_path() / "gpu-test-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    path_ = dir_ / "llama-server";
    std::ofstream(path_) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path_.c_str(), 0700);
  }
  ~FakeServer() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path dir_;
  fs::path path_;
};

TEST(GpuProbe, ReadsStandardOutputThenStandardError) {
  // The only discrete GPU is printed on standard error; the listing needs
  // both streams to hold two devices.
  FakeServer server(
      "[ \"$1\" = \"--list-devices\" ] || exit 3\n"
      "echo 'Vulkan0: Intel(R) UHD Graphics 770 (16240 MiB)'\n"
      "echo 'Vulkan1: NVIDIA GeForce RTX 3060 (12288 MiB)' >&2\n"
      "exit 1");
  EXPECT_EQ(probe_gpu_device(server.path(), std::chrono::seconds(60)), "Vulkan1");
}

TEST(GpuProbe, MissingServerChoosesNothing) {
  EXPECT_EQ(probe_gpu_device("/nonexistent/llama-server", std::chrono::seconds(60)), std::nullopt);
}

TEST(GpuProbe, HangingServerIsCutAtItsLimit) {
  // The server prints a valid listing and then never ends; at the limit it
  // is killed (with what it started) and the choice is unknown.
  FakeServer server(
      "echo 'Vulkan0: Intel(R) UHD Graphics 770 (16240 MiB)'\n"
      "echo 'Vulkan1: NVIDIA GeForce RTX 3060 (12288 MiB)'\n"
      "sleep 600 & wait");
  EXPECT_EQ(probe_gpu_device(server.path(), std::chrono::milliseconds(50)), std::nullopt);
}

TEST(GpuProbe, FirstChoiceIsKept) {
  FakeServer first(
      "echo 'Vulkan0: Intel(R) UHD Graphics 770 (16240 MiB)'\n"
      "echo 'Vulkan1: NVIDIA GeForce RTX 3060 (12288 MiB)'");
  FakeServer second(
      "echo 'Vulkan0: NVIDIA GeForce RTX 3060 (12288 MiB)'\n"
      "echo 'Vulkan1: Intel(R) UHD Graphics 770 (16240 MiB)'");
  GpuChooser chooser(std::chrono::seconds(60));
  EXPECT_EQ(chooser.choose(first.path()), "Vulkan1");
  EXPECT_EQ(chooser.choose(second.path()), "Vulkan1");
}

}  // namespace
}  // namespace corvale::probes
