// Compiled pipelines kept between runs. A driver may spend seconds turning the sky
// shader into machine code (the software driver compiles it with LLVM); a Vulkan
// pipeline cache saved to disk lets the next run skip that.
//
// The file, one a device: {folder}/pipelines-{pipelineCacheUUID as 32 hex digits}.bin,
// where the folder is $XDG_CACHE_HOME/nimbrell, else $HOME/.cache/nimbrell. It holds
// our envelope and then the bytes vkGetPipelineCacheData gave:
//   "NBPCACHE"             8 bytes, the file's kind
//   version                u32, 1
//   reserved               u32, 0
//   data length            u64, the bytes after the envelope
//   data hash              u64, FNV-1a 64 of those bytes
// all little-endian. A file that is short, long, of another kind or version,
// damaged, or whose Vulkan header names another vendor, device or cache UUID is
// ignored (the cache starts empty) and replaced at the next save, so a bad file
// never reaches the driver. Saves write a temporary file and rename it, so a
// reader never sees half a file; two programs saving at once leave one whole file.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace nimbrell::gpu {

// $XDG_CACHE_HOME/nimbrell when XDG_CACHE_HOME is an absolute path, else
// $HOME/.cache/nimbrell; empty (no cache) when neither is set.
std::filesystem::path pipeline_cache_folder();

// "pipelines-{uuid}.bin" for the device's pipelineCacheUUID, in lower-case hex.
std::string pipeline_cache_file_name(const VkPhysicalDeviceProperties& device);

// The file's bytes for the driver's cache data `data`.
std::string wrap_pipeline_cache(std::span<const std::byte> data);

// The driver's cache data inside `file` (a view into it) when the envelope is whole
// and the Vulkan header inside (VkPipelineCacheHeaderVersionOne) names `device`'s
// vendor, device and cache UUID; empty otherwise.
std::span<const std::byte> unwrap_pipeline_cache(std::string_view file,
                                                 const VkPhysicalDeviceProperties& device);

// One device's VkPipelineCache, started from its file and saved back to it.
// Move-only; destroying it does not save.
class PipelineCache {
 public:
  PipelineCache() = default;
  // The cache for `device`, filled from `folder`'s file for it when that is
  // sound; an empty cache when it is absent or unsound. An empty folder keeps
  // nothing on disk (the cache still serves the run). Null only when Vulkan
  // cannot make even an empty cache.
  static PipelineCache open(VkDevice device, const VkPhysicalDeviceProperties& properties,
                            const std::filesystem::path& folder);

  PipelineCache(PipelineCache&& other) noexcept { *this = std::move(other); }
  PipelineCache& operator=(PipelineCache&& other) noexcept;
  PipelineCache(const PipelineCache&) = delete;
  PipelineCache& operator=(const PipelineCache&) = delete;
  ~PipelineCache() { reset(); }

  VkPipelineCache handle() const { return cache_; }
  // Whether the file's data was taken at open.
  bool loaded() const { return loaded_; }
  // The file, or empty without a folder.
  const std::filesystem::path& path() const { return path_; }

  // Writes the cache's data to the file (making the folder) when it differs from
  // what the file held at open or at the last save. Returns whether it wrote.
  // A failure to write is no error of the program's: the next run compiles again.
  bool save();

 private:
  void reset();
  VkDevice device_ = VK_NULL_HANDLE;
  VkPipelineCache cache_ = VK_NULL_HANDLE;
  std::filesystem::path path_;
  std::uint64_t saved_hash_ = 0;  // of the data the file holds, 0 for none
  bool loaded_ = false;
};

}  // namespace nimbrell::gpu
