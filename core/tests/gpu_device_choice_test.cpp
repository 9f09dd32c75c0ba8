// Device choice over made-up devices, without a driver: the ranking, the name
// asked for (NIMBRELL_GPU), the family that serves, and the three refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/device_choice.h"

namespace nimbrell::gpu {
namespace {

// Checks choose_device on invented device lists, so no driver or graphics card is needed. A helper
// builds devices that lack nothing by default, and a table combines them with what the caller
// needs and the expected answer. One loop feeds each row to choose_device and compares either the
// chosen device and queue family or the exact text of the refusal.
constexpr FamilyOffer kAll{true, true, true};
// The flags stand for, in order: the family computes, it draws, and it passes the caller's own
// test, such as presenting to a window.
constexpr FamilyOffer kComputeOnly{true, false, true};
constexpr FamilyOffer kGraphicsOnly{false, true, true};
constexpr FamilyOffer kNoPresent{true, true, false};

// The defaults describe a device that meets every need used below, so a case spells out only the
// property it takes away and its result can be put down to that one.
DeviceOffer device(std::string name, VkPhysicalDeviceType type,
                   std::vector<FamilyOffer> families = {kAll},
                   std::uint32_t api = VK_API_VERSION_1_3,
                   std::vector<std::string> extensions = {"VK_KHR_swapchain"}) {
  return {std::move(name), type, api, std::move(extensions), std::move(families)};
}

const DeviceOffer kDiscrete = device("AMD Radeon RX 7600", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
const DeviceOffer kIntegrated =
    device("Intel(R) UHD Graphics 770", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU);
const DeviceOffer kVirtual = device("Virtio-GPU Venus", VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU);
// The case that asks for "LLVMPIPE" depends on this name containing the same letters in lower
// case.
const DeviceOffer kSoftware =
    device("llvmpipe (LLVM 15.0.6, 256 bits)", VK_PHYSICAL_DEVICE_TYPE_CPU);

// This text is for an empty list, and it wins even when a name was asked for. The next one is for
// devices that exist but cannot serve, including a device whose name did match.
constexpr const char* kNotFound = "no Vulkan device was found";
constexpr const char* kCannotRun = "no Vulkan device can run Nimbrell's shaders";

TEST(DeviceChoice, RanksNamesAndRefusesOverATableOfDevices) {
  // One row of the table. `device` is a position in `offers`, not a rank: with software,
  // integrated and discrete in that order, the discrete one is 2. `family` is likewise a position
  // in that device's own list.
  struct Case {
    const char* what;
    std::vector<DeviceOffer> offers;
    // Empty needs ask for no name, no window and no extensions.
    DeviceNeeds needs;
    std::size_t device = 0;  // the expected choice, when `error` is empty
    // The first family that qualifies is expected, not the most capable: out of graphics only,
    // compute only and all, plain computing takes 1 although 2 can do more. For a window, compute
    // only followed by all gives 1, since family 0 cannot draw.
    std::uint32_t family = 0;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"discrete before integrated and software, whatever the order",
       {kSoftware, kIntegrated, kDiscrete}, {}, 2, 0, ""},
      {"integrated before virtual and software", {kSoftware, kVirtual, kIntegrated}, {}, 2, 0, ""},
      {"virtual before software", {kSoftware, kVirtual}, {}, 1, 0, ""},
      {"the software driver alone", {kSoftware}, {}, 0, 0, ""},
      {"a tie keeps Vulkan's order",
       {device("GPU A", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU),
        device("GPU B", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)}, {}, 0, 0, ""},
      {"an unknown type comes last",
       {device("odd", VK_PHYSICAL_DEVICE_TYPE_OTHER), kSoftware}, {}, 1, 0, ""},
      {"a name asked for, in any case, beats the ranking",
       {kDiscrete, kSoftware}, {"LLVMPIPE"}, 1, 0, ""},
      {"part of a name is enough", {kIntegrated, kDiscrete}, {"uhd"}, 0, 0, ""},
      {"a name no device has",
       {kDiscrete, kSoftware}, {"GeForce"}, 0, 0,
       "no Vulkan device's name contains \"GeForce\" (NIMBRELL_GPU)"},
      {"a named device that cannot serve is not a missing name",
       {device("old", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {kAll}, VK_API_VERSION_1_0)},
       {"old"}, 0, 0, kCannotRun},
      {"no device at all", {}, {}, 0, 0, kNotFound},
      {"no device at all, even with a name", {}, {"radeon"}, 0, 0, kNotFound},
      {"Vulkan 1.0 is too old",
       {device("old", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {kAll}, VK_API_VERSION_1_0), kSoftware},
       {}, 1, 0, ""},
      {"a missing extension rules a device out",
       {device("bare", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {kAll}, VK_API_VERSION_1_3, {}),
        kSoftware},
       {"", false, {"VK_KHR_swapchain"}}, 1, 0, ""},
      {"the first family that computes",
       {device("split", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {kGraphicsOnly, kComputeOnly, kAll})},
       {}, 0, 1, ""},
      {"a window needs a family that draws too",
       {device("split", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {kComputeOnly, kAll})},
       {"", true}, 0, 1, ""},
      {"the caller's own test (presenting) picks the family",
       {device("split", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {kNoPresent, kAll})}, {}, 0, 1, ""},
      {"a device whose families all fail the caller's test falls back",
       {device("headless", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {kNoPresent}), kSoftware},
       {}, 1, 0, ""},
      {"none suitable",
       {device("compute-less", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, {kGraphicsOnly}),
        device("no families", VK_PHYSICAL_DEVICE_TYPE_CPU, {})},
       {}, 0, 0, kCannotRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto chosen = choose_device(c.offers, c.needs);
    // A row with an error text leaves `device` and `family` at 0 without meaning them, so the loop
    // moves on before they are compared.
    if (!c.error.empty()) {
      ASSERT_FALSE(chosen.ok());
      EXPECT_EQ(chosen.error(), c.error);
      continue;
    }
    // Stops the test here on a refusal, since there would be no value to read below, and prints
    // the reason given.
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_EQ(chosen.value().device, c.device);
    EXPECT_EQ(chosen.value().family, c.family);
  }
}

}  // namespace
}  // namespace nimbrell::gpu
