// Our Vulkan layer on the machine's driver (lavapipe in CI): device choice, the
// descriptor layouts against the shaders' own SPIR-V, the deletion list, and the
// errors a caller meets as values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gpu/shaders.h"
#include "gpu/vk.h"
#include "gpu_suite.h"

namespace nimbrell::gpu {
namespace {

// --- A small SPIR-V reflection of set-0 resources --------------------------------

struct Reflected {
  std::uint32_t set = 0;
  std::uint32_t binding = 0;
  // MAX_ENUM means "not recognised": reflect leaves it in place when no case matches, and the
  // layout test then fails on it.
  VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
  bool used = false;  // loaded, stored, indexed or measured by the code
};

// The module's descriptor-bound variables by their ids, read from OpDecorate,
// OpVariable and the types they point to.
std::map<std::uint32_t, Reflected> reflect(std::span<const std::uint32_t> words) {
  // Opcode numbers from the SPIR-V specification. An instruction whose opcode is not tested in the
  // walk below is stepped over by its length.
  constexpr std::uint32_t kOpTypeImage = 25, kOpTypeStruct = 30, kOpTypePointer = 32,
                          kOpVariable = 59, kOpLoad = 61, kOpStore = 62, kOpAccessChain = 65,
                          kOpInBoundsAccessChain = 66, kOpPtrAccessChain = 67,
                          kOpArrayLength = 68, kOpDecorate = 71;
  constexpr std::uint32_t kBlock = 2, kBufferBlock = 3, kBinding = 33, kDescriptorSet = 34;
  constexpr std::uint32_t kUniformConstant = 0, kUniform = 2, kStorageBuffer = 12;

  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions returning
  // void. A wrong magic is reported and the walk goes on.
  EXPECT_EQ(words[0], 0x07230203u) << "SPIR-V magic";
  std::map<std::uint32_t, std::uint32_t> binding, set;
  std::set<std::uint32_t> block, buffer_block, storage_image;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> pointer;  // class, pointee
  std::map<std::uint32_t, std::uint32_t> variable;                           // id -> type
  std::set<std::uint32_t> used;
  // The module's header takes five words, so the first instruction starts at word 5.
  for (std::size_t i = 5; i < words.size();) {
    // An instruction's first word holds its length in words in the high half and its opcode in the
    // low half: 0x00040047 is a four-word OpDecorate (0x47 = 71).
    std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
    const std::uint32_t* w = &words[i];
    // Operands are the target id, the decoration, then its value. Block and BufferBlock mark a
    // struct type and carry no value, while Binding and DescriptorSet mark a variable.
    if (op == kOpDecorate) {
      if (w[2] == kBinding) binding[w[1]] = w[3];
      if (w[2] == kDescriptorSet) set[w[1]] = w[3];
      if (w[2] == kBlock) block.insert(w[1]);
      if (w[2] == kBufferBlock) buffer_block.insert(w[1]);
    } else if (op == kOpTypeImage && w[7] == 2) {
      storage_image.insert(w[1]);  // Sampled 2: read or written without a sampler
    } else if (op == kOpTypePointer) {
      pointer[w[1]] = {w[2], w[3]};
    } else if (op == kOpVariable) {
      variable[w[2]] = w[1];
    } else if (op == kOpLoad || op == kOpAccessChain || op == kOpInBoundsAccessChain ||
               op == kOpPtrAccessChain || op == kOpArrayLength) {
      // These instructions give a result, so words 1 and 2 are its type and id and word 3 is the
      // pointer they go through. OpStore has no result and names its pointer in word 1.
      used.insert(w[3]);
    } else if (op == kOpStore) {
      used.insert(w[1]);
    }
    (void)kOpTypeStruct;
    // A malformed length of 0 would keep the loop on the same word for ever, so it steps on by one
    // instead.
    i += count ? count : 1;
  }
  // Resolved only after the whole walk: decorations come before the variables they name, and the
  // loads and stores that mark a variable as used come last, in the function bodies.
  std::map<std::uint32_t, Reflected> out;
  for (auto [id, type] : variable) {
    // Variables without a binding, such as shader inputs or workgroup memory, are not descriptors.
    if (!binding.count(id)) continue;
    auto [storage_class, pointee] = pointer.at(type);
    Reflected r;
    r.set = set.count(id) ? set[id] : 0;
    r.binding = binding[id];
    r.used = used.count(id) > 0;
    // SPIR-V can spell a storage buffer in two ways: the StorageBuffer class, or the older Uniform
    // class over a struct marked BufferBlock. Uniform over a plain Block is a uniform buffer, so
    // the pointee decides.
    if (storage_class == kStorageBuffer ||
        (storage_class == kUniform && buffer_block.count(pointee))) {
      r.type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    } else if (storage_class == kUniform && block.count(pointee)) {
      r.type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    } else if (storage_class == kUniformConstant && storage_image.count(pointee)) {
      r.type = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    }
    out[id] = r;
  }
  return out;
}

// Checks both directions: what the code uses must be in the layout, and what the layout names must
// be declared. A binding that is declared but unused may be in the layout or not.
TEST(GpuLayout, MatchesEveryEntryModulesSpirv) {
  ASSERT_FALSE(entry_modules().empty());
  for (const EntryModule* module : entry_modules()) {
    SCOPED_TRACE(std::string(module->name));
    auto reflected = reflect(module->spirv);
    // Keyed by binding number, not id. If two variables share a binding, the one with the higher
    // id sets the type, as reflect's map runs in id order.
    std::map<std::uint32_t, VkDescriptorType> declared;
    for (auto& [id, r] : reflected) {
      EXPECT_EQ(r.set, 0u) << "binding " << r.binding << " outside set 0";
      EXPECT_NE(r.type, VK_DESCRIPTOR_TYPE_MAX_ENUM) << "binding " << r.binding << " of a kind we never bind";
      declared[r.binding] = r.type;
    }
    EXPECT_TRUE(std::is_sorted(module->bindings.begin(), module->bindings.end(),
                               [](const Binding& a, const Binding& b) { return a.binding < b.binding; }));
    // Every binding the code uses is in the layout, as the same kind of resource.
    for (auto& [id, r] : reflected) {
      if (!r.used) continue;
      auto in_layout = std::find_if(module->bindings.begin(), module->bindings.end(),
                                    [&](const Binding& b) { return b.binding == r.binding; });
      // ASSERT, because the iterator is dereferenced on the next line.
      ASSERT_NE(in_layout, module->bindings.end()) << "binding " << r.binding << " used but not laid out";
      EXPECT_EQ(in_layout->type, r.type) << "binding " << r.binding;
    }
    // And the layout names nothing the module does not declare.
    for (const Binding& b : module->bindings) {
      // ASSERT before the lookup below, since operator[] would quietly insert a missing binding.
      ASSERT_TRUE(declared.count(b.binding)) << "binding " << b.binding << " not in the module";
      EXPECT_EQ(declared[b.binding], b.type) << "binding " << b.binding;
    }
  }
}

// Pins the exact lists in layout order, so adding, dropping or reordering a binding must be
// matched here. The last check does the same for a sixth module.
TEST(GpuLayout, EachEntryModuleBindsItsOwnResources) {
  auto numbers = [](const EntryModule& m) {
    std::vector<std::uint32_t> out;
    for (const Binding& b : m.bindings) out.push_back(b.binding);
    return out;
  };
  EXPECT_EQ(numbers(render_main_module()), (std::vector<std::uint32_t>{0, 1, 2, 5, 9}));
  EXPECT_EQ(numbers(probe_main_module()), (std::vector<std::uint32_t>{0, 1, 3, 4, 5}));
  EXPECT_EQ(numbers(height_main_module()), (std::vector<std::uint32_t>{6, 7}));
  EXPECT_EQ(numbers(range_main_module()), (std::vector<std::uint32_t>{6, 7, 8}));
  EXPECT_EQ(numbers(shape_main_module()), (std::vector<std::uint32_t>{6, 7, 8}));
  EXPECT_EQ(entry_modules().size(), 5u);
}

// --- The device -----------------------------------------------------------------

class GpuDevice : public test::WithGpu<> {};

TEST_F(GpuDevice, ChoosesByAnyPartOfTheNameIgnoringCase) {
  std::string name(device_->name());
  std::string part = name.substr(0, std::min<std::size_t>(name.size(), 5));
  // A name starting "llvmpipe" is asked for as "LLVMP". The cast to unsigned char matters because
  // toupper is undefined for negative values.
  std::transform(part.begin(), part.end(), part.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  DeviceChoice choice;
  choice.name = part;
  auto named = Device::create(instance_, choice);
  ASSERT_TRUE(named.ok()) << named.error().message;
  EXPECT_EQ(named.value()->name(), device_->name());

  choice.name = "no such GPU";
  auto missing = Device::create(instance_, choice);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "no Vulkan device's name contains \"no such GPU\" (NIMBRELL_GPU)");

  // With the name cleared, only the predicate can turn devices away. It refuses each one, which
  // must give a different message from a name that matched nothing.
  DeviceChoice refusing;
  refusing.name.clear();
  refusing.usable = [](VkPhysicalDevice, std::uint32_t) { return false; };
  auto none = Device::create(instance_, refusing);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "no Vulkan device can run Nimbrell's shaders");
}

TEST_F(GpuDevice, OutOfMemoryIsAnErrorValue) {
  // 2^50 bytes is a pebibyte, far beyond a GPU's memory. The braces make the shift 64 bits wide; a
  // plain int could not be shifted by 50.
  auto huge = device_->buffer("huge", VkDeviceSize{1} << 50, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                              Memory::device);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, "out of GPU memory (huge)");
  // The device is still usable afterwards.
  auto small = device_->buffer("small", 16, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, Memory::upload);
  EXPECT_TRUE(small.ok());
}

TEST_F(GpuDevice, UploadBuffersHoldTheirContentsThenZeros) {
  const std::uint32_t words[] = {1, 2, 3};
  // Three words fill 12 of the 32 bytes, so the other five words must read as zero.
  auto buffer = device_->buffer("upload", 32, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, Memory::upload,
                                std::as_bytes(std::span(words)));
  ASSERT_TRUE(buffer.ok());
  // The mapped span must be the size asked for, not a rounded-up allocation. The memcpy below
  // relies on all 32 bytes being there.
  ASSERT_EQ(buffer->mapped().size(), 32u);
  std::uint32_t back[8];
  std::memcpy(back, buffer->mapped().data(), 32);
  EXPECT_EQ(std::vector<std::uint32_t>(back, back + 8),
            (std::vector<std::uint32_t>{1, 2, 3, 0, 0, 0, 0, 0}));
}

TEST_F(GpuDevice, RetiredObjectsLiveUntilTheirSubmissionIsDone) {
  // The weak pointer watches without owning, so it expires exactly when the device drops the last
  // reference.
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;

  // With nothing in flight a retired object goes at once.
  device_->retire(std::move(held));
  EXPECT_TRUE(watch.expired());

  held = std::make_shared<int>(8);
  watch = held;
  auto commands = device_->begin();
  ASSERT_TRUE(commands.ok());
  auto serial = device_->submit(std::move(commands.value()));
  ASSERT_TRUE(serial.ok());
  // Retired after the submit, so it may have to outlast that work. How soon the driver finishes is
  // unknown, so the watch is checked only after the wait.
  device_->retire(std::move(held));
  auto done = device_->wait(serial.value());
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(watch.expired());
  auto finished = device_->finished(serial.value());
  ASSERT_TRUE(finished.ok());
  EXPECT_TRUE(finished.value());
  EXPECT_EQ(device_->last_serial(), serial.value());
}

TEST_F(GpuDevice, SubmittedActionsRunOnlyForASubmission) {
  std::vector<std::uint64_t> ran;  // the last serial each action saw, in order
  // Reads the serial at the moment the action runs, which shows whether the device has already
  // recorded the new submission by then.
  auto note = [&] { ran.push_back(device_->last_serial()); };

  auto dropped = device_->begin();
  ASSERT_TRUE(dropped.ok());
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  // The action captures held by copy, so after the reset below it is the int's only owner. Were it
  // ever run, its 0 would show up in ran.
  dropped->on_submitted([&ran, held] { ran.push_back(0); });
  held.reset();
  CommandBuffer moved = std::move(dropped.value());  // the actions move with the buffer
  // Assigning an empty buffer over the recorded one drops it unsubmitted, along with its actions.
  moved = CommandBuffer();
  EXPECT_TRUE(watch.expired()) << "a dropped buffer lets go of what its actions hold";

  auto commands = device_->begin();
  ASSERT_TRUE(commands.ok());
  commands->on_submitted(note);
  commands->on_submitted(note);
  EXPECT_TRUE(ran.empty()) << "nothing runs while recording";
  auto serial = device_->submit(std::move(commands.value()));
  ASSERT_TRUE(serial.ok());
  // Both actions must see their own submission's serial, so last_serial has to be updated before
  // they run.
  EXPECT_EQ(ran, (std::vector<std::uint64_t>{serial.value(), serial.value()}));
  ASSERT_TRUE(device_->wait(serial.value()).ok());
  EXPECT_EQ(ran.size(), 2u) << "and only once";
}

// A recorded update lands in the buffer before the work recorded after it, from
// offset 0 and no further than its bytes.
TEST_F(GpuDevice, UpdatesWriteTheirBytesInTheCommandsOrder) {
  // Vulkan requires TRANSFER_DST for the recorded writes and TRANSFER_SRC for the copy out.
  const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                   VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                   VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  auto target = device_->buffer("updated", 32, usage, Memory::device);
  auto back = device_->buffer("read back", 32, VK_BUFFER_USAGE_TRANSFER_DST_BIT, Memory::readback);
  ASSERT_TRUE(target.ok() && back.ok());
  const std::uint32_t first[] = {9, 9, 9, 9, 9, 9, 9, 9};
  const std::uint32_t second[] = {1, 2, 3};
  auto commands = device_->begin();
  ASSERT_TRUE(commands.ok());
  // Each write overlaps the one before, so the result reveals the order: zeros, then eight nines,
  // then 1, 2, 3 over the first 12 bytes. Words 3 to 7 keep their nines only if the last update
  // stops at its own length.
  commands->zero(target.value());
  commands->update(target.value(), std::as_bytes(std::span(first)));
  commands->update(target.value(), std::as_bytes(std::span(second)));
  commands->update(target.value(), {});  // nothing to write
  commands->copy_buffer_to_host(target.value(), back.value());
  auto serial = device_->submit(std::move(commands.value()));
  ASSERT_TRUE(serial.ok());
  ASSERT_TRUE(device_->wait(serial.value()).ok());
  // Needed before the CPU reads: in memory that is not host-coherent, the GPU's writes may
  // otherwise stay unseen even after the wait.
  back->invalidate();
  std::uint32_t got[8];
  std::memcpy(got, back->mapped().data(), sizeof(got));
  EXPECT_EQ(std::vector<std::uint32_t>(got, got + 8),
            (std::vector<std::uint32_t>{1, 2, 3, 9, 9, 9, 9, 9}));
}

TEST_F(GpuDevice, MovedFromOwnersAreEmpty) {
  auto made = device_->buffer("moved", 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, Memory::upload);
  ASSERT_TRUE(made.ok());
  Buffer a = std::move(made.value());
  // Kept so that the second move can be shown to pass on the same Vulkan handle rather than make a
  // new one.
  VkBuffer handle = a.handle();
  Buffer b = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(b.handle(), handle);
  b = Buffer();
  EXPECT_FALSE(b);
}

}  // namespace
}  // namespace nimbrell::gpu
