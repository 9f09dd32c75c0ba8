// Which device and queue family Nimbrell runs on, decided from what each device
// offers: a pure function over plain descriptions, so that the rule can be read
// and tested without a driver. `Device::create` fills the descriptions from
// Vulkan and creates the device this picks.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace nimbrell::gpu {

// One queue family, as far as the choice cares.
struct FamilyOffer {
  bool compute = false;
  bool graphics = false;
  bool usable = true;  // passes the caller's own test (it can present to the caller's window)
};

// One physical device, as far as the choice cares.
struct DeviceOffer {
  std::string name;                                     // Vulkan's deviceName
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  std::uint32_t api_version = 0;                        // VK_MAKE_API_VERSION form
  std::vector<std::string> extensions;                  // the device extensions it offers
  std::vector<FamilyOffer> families;                    // in Vulkan's order
};

// What the caller asks of a device.
struct DeviceNeeds {
  std::string name;                     // part of the name, any case; empty takes any device
  bool graphics = false;                // the family must draw as well as compute
  std::vector<std::string> extensions;  // device extensions the caller enables
};

struct ChosenDevice {
  std::size_t device = 0;     // index into the offers
  std::uint32_t family = 0;   // the queue family to use
};

// Lower is better: discrete, integrated, virtual, the software driver, anything else.
int device_rank(VkPhysicalDeviceType type);

// The best device whose name contains `needs.name`, that speaks Vulkan 1.1, offers
// the extensions, and has a family that computes (and draws when asked) and is
// usable; its first such family. Ties keep the offers' order. The messages:
// "no Vulkan device was found" (no offers), "no Vulkan device's name contains
// "NAME" (NIMBRELL_GPU)" (a name that no device has), else "no Vulkan device can
// run Nimbrell's shaders".
Result<ChosenDevice, std::string> choose_device(std::span<const DeviceOffer> offers,
                                                const DeviceNeeds& needs);

}  // namespace nimbrell::gpu
