// The pipeline cache kept between runs: its file checked before the driver sees
// it (a damaged, truncated or foreign file is ignored and replaced), and a second
// device on the same folder starting from what the first one saved.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "gpu/pipeline_cache.h"
#include "gpu/shaders.h"
#include "gpu/vk.h"
#include "gpu_suite.h"

namespace nimbrell::gpu {
namespace {

namespace fs = std::filesystem;

// The first tests need no GPU: they build cache data by hand for an invented device, wrap it as a
// file, and check that unwrapping gives the bytes back or gives nothing. The later ones run real
// devices on a temporary folder. There the order matters: a device loads the file when it is
// created and saves it when its last owner lets go, so each test drops one device before it reads
// the file or creates the next.
VkPhysicalDeviceProperties some_device() {
  VkPhysicalDeviceProperties p{};
  p.vendorID = 0x10de;
  p.deviceID = 0x2204;
  for (std::uint8_t i = 0; i < VK_UUID_SIZE; ++i) p.pipelineCacheUUID[i] = i;
  return p;
}

// What vkGetPipelineCacheData gives: VkPipelineCacheHeaderVersionOne, then the
// driver's own bytes.
std::string driver_data(const VkPhysicalDeviceProperties& p, std::string_view payload) {
  // Four 4-byte words and the 16-byte UUID make 32 bytes, the same header size that the first word
  // states.
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    // The lowest byte goes first whatever the host's byte order, as Vulkan lays the header out: 32
    // becomes 20 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  u32(32);
  u32(VK_PIPELINE_CACHE_HEADER_VERSION_ONE);
  u32(p.vendorID);
  u32(p.deviceID);
  out.append(reinterpret_cast<const char*>(p.pipelineCacheUUID), VK_UUID_SIZE);
  return out + std::string(payload);
}

std::string file_for(std::string_view data) {
  return wrap_pipeline_cache(std::as_bytes(std::span(data.data(), data.size())));
}

std::string as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(PipelineCacheFile, ASoundFileGivesBackTheDriversBytes) {
  const VkPhysicalDeviceProperties p = some_device();
  const std::string data = driver_data(p, "compiled pipelines");
  const std::string file = file_for(data);
  // The envelope adds 32 bytes: the data is a 32-byte header and 18 bytes of text, 50 in all, so
  // the file has 82.
  ASSERT_EQ(file.size(), 32 + data.size());
  EXPECT_EQ(file.substr(0, 8), "NBPCACHE");
  EXPECT_EQ(as_text(unwrap_pipeline_cache(file, p)), data);
  EXPECT_EQ(pipeline_cache_file_name(p), "pipelines-000102030405060708090a0b0c0d0e0f.bin");
}

TEST(PipelineCacheFile, AnyDamageOrAnotherDevicesCacheIsIgnored) {
  const VkPhysicalDeviceProperties p = some_device();
  const std::string sound = file_for(driver_data(p, "compiled pipelines"));
  // The envelope is made after the change and so matches its data; only the comparison with p can
  // turn these files away.
  auto other = [&](std::function<void(VkPhysicalDeviceProperties&)> change) {
    VkPhysicalDeviceProperties q = p;
    change(q);
    return file_for(driver_data(q, "compiled pipelines"));
  };
  // Here the byte changes after wrapping. Offsets below 32 fall in the envelope, while size() - 3
  // is 79, the "n" near the end of "pipelines".
  auto changed = [&](std::size_t at, char to) {
    std::string f = sound;
    f[at] = to;
    return f;
  };
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"only the envelope", sound.substr(0, 32)},
      {"truncated by a byte", sound.substr(0, sound.size() - 1)},
      {"a byte more", sound + "x"},
      {"another kind of file", changed(0, 'X')},
      {"another envelope version", changed(8, 2)},
      {"a damaged payload byte", changed(sound.size() - 3, '!')},
      {"a damaged length", changed(16, 1)},
      {"another vendor", other([](auto& q) { q.vendorID = 0x1002; })},
      {"another device", other([](auto& q) { q.deviceID = 1; })},
      {"another cache UUID", other([](auto& q) { q.pipelineCacheUUID[15] ^= 1; })},
      {"a header larger than the data", [&] {
         // With no payload the data is just its 32-byte header, which now claims 64. The edit
         // comes before wrapping, so the envelope agrees with the data.
         std::string data = driver_data(p, "");
         data[0] = 64;
         return file_for(data);
       }()},
      {"another header version", [&] {
         std::string data = driver_data(p, "compiled pipelines");
         // Byte 4 is the low byte of the header version, turned from 1 to 2.
         data[4] = 2;
         return file_for(data);
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(unwrap_pipeline_cache(c.file, p).empty()) << c.what;
  }
}

TEST(PipelineCacheFile, LivesUnderTheUsersCacheFolder) {
  // Copies the value, because a later setenv may invalidate the pointer getenv gave; nullopt keeps
  // an unset variable apart from an empty one.
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto xdg = saved("XDG_CACHE_HOME"), home = saved("HOME");
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CACHE_HOME", "/var/cache/someone", 1);
  EXPECT_EQ(pipeline_cache_folder(), fs::path("/var/cache/someone/nimbrell"));
  ::setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(pipeline_cache_folder(), fs::path("/home/someone/.cache/nimbrell"));
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(pipeline_cache_folder(), fs::path("/home/someone/.cache/nimbrell"));
  ::unsetenv("HOME");
  EXPECT_EQ(pipeline_cache_folder(), fs::path());
  // The environment belongs to the whole process, so later tests would see these values. The
  // checks above are EXPECT and not ASSERT so that a failure still reaches the restoring.
  auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
  };
  restore("XDG_CACHE_HOME", xdg);
  restore("HOME", home);
}

// --- On the driver --------------------------------------------------------------

class GpuPipelineCache : public test::WithGpu<> {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() /
              ("nimbrell-pipelines-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left. The folder is not created
    // here, which the last test relies on.
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A device keeping its pipelines in folder_, with one small pipeline made
  // through its cache.
  std::shared_ptr<Device> device_with_a_pipeline() {
    DeviceChoice choice;
    choice.cache_folder = folder_;
    auto device = Device::create(instance_, choice);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // callers check for null.
    EXPECT_TRUE(device.ok()) << device.error().message;
    if (!device.ok()) return nullptr;
    const EntryModule& m = range_main_module();
    auto pipeline = device.value()->compute_pipeline(m.name, m.spirv, m.bindings);
    EXPECT_TRUE(pipeline.ok()) << pipeline.error().message;
    return device.value();
  }
  // Named after the suite's own device_, so the tests count on Device::create choosing the same
  // physical device.
  fs::path file() const { return folder_ / pipeline_cache_file_name(device_->properties()); }
  std::string contents() const {
    // A failed read looks like an empty file, which the tests' checks on the contents reject.
    auto read = read_file(file(), std::size_t{256} << 20);
    return read ? read.value() : std::string();
  }

  fs::path folder_;
};

TEST_F(GpuPipelineCache, ASecondDeviceStartsFromWhatTheFirstSaved) {
  auto first = device_with_a_pipeline();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->pipeline_cache().loaded());
  first.reset();  // saves
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_FALSE(unwrap_pipeline_cache(contents(), device_->properties()).empty());

  auto second = device_with_a_pipeline();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->pipeline_cache().loaded());
  // The same pipeline again adds nothing, so nothing is written.
  EXPECT_FALSE(second->save_pipeline_cache());
}

TEST_F(GpuPipelineCache, ABadFileIsIgnoredAndReplaced) {
  device_with_a_pipeline().reset();
  const std::string sound = contents();
  ASSERT_FALSE(sound.empty());
  VkPhysicalDeviceProperties elsewhere = device_->properties();
  // Flipping all eight bits makes the UUID differ whatever its first byte was.
  elsewhere.pipelineCacheUUID[0] ^= 0xff;
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"truncated", sound.substr(0, sound.size() / 2)},
      {"garbage", std::string(4096, '\x5a')},
      {"another device's", file_for(driver_data(elsewhere, "its pipelines"))},
  };
  for (const auto& c : cases) {
    // Each round overwrites the good file the previous round's device saved, under this device's
    // own name even when the contents are another's.
    ASSERT_TRUE(write_file_atomic(file(), c.file)) << c.what;
    auto device = device_with_a_pipeline();
    ASSERT_TRUE(device) << c.what;
    EXPECT_FALSE(device->pipeline_cache().loaded()) << c.what;
    device.reset();
    // Had the bad bytes stayed, unwrapping them would give nothing.
    EXPECT_FALSE(unwrap_pipeline_cache(contents(), device_->properties()).empty()) << c.what;
  }
}

TEST_F(GpuPipelineCache, WithoutAFolderNothingIsWritten) {
  DeviceChoice choice;
  choice.cache_folder.clear();
  auto device = Device::create(instance_, choice);
  ASSERT_TRUE(device.ok()) << device.error().message;
  const EntryModule& m = range_main_module();
  // Makes a pipeline first, so that there is something new to save and the missing folder is what
  // stops it.
  EXPECT_TRUE(device.value()->compute_pipeline(m.name, m.spirv, m.bindings).ok());
  EXPECT_FALSE(device.value()->save_pipeline_cache());
  EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace nimbrell::gpu
