/*
 * Carries a driver's compiled pipelines from one run to the next in a checksummed file. open names
 * the file after the device, reads and unwraps it, and gives the bytes to the driver; a missing or
 * refused file leads to an empty cache instead of an error. save goes the other way: driver bytes,
 * hash, envelope, file. The two meet in saved_hash_, which open sets from the bytes the driver
 * took and save compares with, so an unchanged cache is not written again.
 */
#include "gpu/pipeline_cache.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file.h"
#include "gpu/owned.h"

namespace nimbrell::gpu {

namespace {

constexpr char kKind[8] = {'N', 'B', 'P', 'C', 'A', 'C', 'H', 'E'};
constexpr std::uint32_t kVersion = 1;
// 8 bytes of kind, 4 of version, 4 reserved, 8 of length and 8 of hash; the driver's data starts
// at this offset.
constexpr std::size_t kEnvelope = 32;
// VkPipelineCacheHeaderVersionOne: header size, version, vendor, device, UUID.
constexpr std::size_t kVulkanHeader = 16 + VK_UUID_SIZE;
// A larger file is not one we wrote for a handful of pipelines.
constexpr std::size_t kLargestFile = std::size_t{256} << 20;

// FNV-1a, 64 bits (Fowler, Noll, Vo): enough to tell a damaged file from a sound one.
std::uint64_t fnv1a(std::span<const std::byte> data) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::byte b : data) {
    hash ^= static_cast<std::uint8_t>(b);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t get_le(const char* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // The cast to unsigned char keeps a byte such as 0x80 from being sign-extended over the higher
    // ones, and widening before the shift lets it reach bit 63.
    value |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
  }
  return value;
}

}  // namespace

std::filesystem::path pipeline_cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "nimbrell";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::filesystem::path(home) / ".cache" / "nimbrell";
  return {};
}

std::string pipeline_cache_file_name(const VkPhysicalDeviceProperties& device) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "pipelines-";
  for (std::uint8_t b : device.pipelineCacheUUID) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name + ".bin";
}

// The order of the puts fixes the offsets that unwrap_pipeline_cache reads: version at 8, reserved
// at 12, length at 16, hash at 24. A change here needs the same change there.
std::string wrap_pipeline_cache(std::span<const std::byte> data) {
  std::string out(kKind, sizeof kKind);
  put_le(out, kVersion, 4);
  put_le(out, 0, 4);  // reserved
  put_le(out, data.size(), 8);
  put_le(out, fnv1a(data), 8);
  out.append(reinterpret_cast<const char*>(data.data()), data.size());
  return out;
}

std::span<const std::byte> unwrap_pipeline_cache(std::string_view file,
                                                 const VkPhysicalDeviceProperties& device) {
  // At least 32 + 32 = 64 bytes, so every fixed offset read below lies inside the file. open
  // passes an empty string when it read nothing, and that ends here too.
  if (file.size() < kEnvelope + kVulkanHeader) return {};
  const char* at = file.data();
  if (std::memcmp(at, kKind, sizeof kKind) != 0 || get_le(at + 8, 4) != kVersion ||
      get_le(at + 12, 4) != 0 || get_le(at + 16, 8) != file.size() - kEnvelope) {
    return {};
  }
  const std::span<const std::byte> data(reinterpret_cast<const std::byte*>(at + kEnvelope),
                                        file.size() - kEnvelope);
  if (fnv1a(data) != get_le(at + 24, 8)) return {};
  const char* header = at + kEnvelope;
  const std::uint64_t header_size = get_le(header, 4);
  if (header_size < kVulkanHeader || header_size > data.size() ||
      get_le(header + 4, 4) != VK_PIPELINE_CACHE_HEADER_VERSION_ONE ||
      get_le(header + 8, 4) != device.vendorID || get_le(header + 12, 4) != device.deviceID ||
      std::memcmp(header + 16, device.pipelineCacheUUID, VK_UUID_SIZE) != 0) {
    return {};
  }
  return data;
}

PipelineCache& PipelineCache::operator=(PipelineCache&& other) noexcept {
  if (this != &other) {
    // Frees the handle held now before it is overwritten; the check above keeps a self-move from
    // destroying the cache it should keep.
    reset();
    device_ = take(other.device_);
    cache_ = take(other.cache_);
    path_ = std::exchange(other.path_, {});
    saved_hash_ = std::exchange(other.saved_hash_, 0);
    loaded_ = std::exchange(other.loaded_, false);
  }
  return *this;
}

void PipelineCache::reset() {
  if (cache_) vkDestroyPipelineCache(device_, cache_, nullptr);
  cache_ = VK_NULL_HANDLE;
}

PipelineCache PipelineCache::open(VkDevice device, const VkPhysicalDeviceProperties& properties,
                                  const std::filesystem::path& folder) {
  PipelineCache out;
  out.device_ = device;
  if (!folder.empty()) out.path_ = folder / pipeline_cache_file_name(properties);
  std::string file;
  if (!out.path_.empty()) {
    if (auto read = read_file(out.path_, kLargestFile)) file = std::move(read.value());
  }
  // A view into `file`, which therefore has to live until the last vkCreatePipelineCache call.
  const std::span<const std::byte> data = unwrap_pipeline_cache(file, properties);
  VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  info.initialDataSize = data.size();
  info.pInitialData = data.empty() ? nullptr : data.data();
  VkResult result = vkCreatePipelineCache(device, &info, nullptr, &out.cache_);
  if (result != VK_SUCCESS && !data.empty()) {
    // The driver refused the data after all: start empty.
    info.initialDataSize = 0;
    info.pInitialData = nullptr;
    result = vkCreatePipelineCache(device, &info, nullptr, &out.cache_);
  } else if (result == VK_SUCCESS && !data.empty()) {
    out.loaded_ = true;
    // Set only when the driver took the data. After a refusal it stays 0, so the next save sees a
    // difference and replaces the file.
    out.saved_hash_ = fnv1a(data);
  }
  if (result != VK_SUCCESS) out.cache_ = VK_NULL_HANDLE;
  return out;
}

bool PipelineCache::save() {
  if (!cache_ || path_.empty()) return false;
  std::size_t size = 0;
  if (vkGetPipelineCacheData(device_, cache_, &size, nullptr) != VK_SUCCESS || size == 0) {
    return false;
  }
  std::vector<std::byte> data(size);
  // VK_INCOMPLETE when the cache grew between the calls: what was given is whole
  // to that size, but save the next time rather than a part.
  if (vkGetPipelineCacheData(device_, cache_, &size, data.data()) != VK_SUCCESS) return false;
  // The second call may give fewer bytes than the first announced; trimming keeps the unused tail
  // out of the hash and the file.
  data.resize(size);
  const std::uint64_t hash = fnv1a(data);
  if (hash == saved_hash_) return false;
  std::error_code ignored;
  std::filesystem::create_directories(path_.parent_path(), ignored);
  if (!write_file_atomic(path_, wrap_pipeline_cache(data))) return false;
  // Recorded only after the write succeeded: a failed write leaves the old hash, and the next save
  // tries again.
  saved_hash_ = hash;
  return true;
}

}  // namespace nimbrell::gpu
