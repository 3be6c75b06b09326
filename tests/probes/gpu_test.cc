#include "probes/gpu.h"

#include <gtest/gtest.h>

namespace corvale::probes {
namespace {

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

}  // namespace
}  // namespace corvale::probes
