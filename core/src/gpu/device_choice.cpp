/*
 * Picks one Vulkan device and one of its queue families from a list of offers, working on plain
 * data without calling Vulkan. choose_device drops the offers that miss a need and keeps the best
 * device_rank among the rest. The result holds indices into the caller's lists, or a message that
 * says why nothing fits.
 */
#include "gpu/device_choice.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace nimbrell::gpu {
namespace {

bool lower_contains(std::string_view haystack, std::string_view needle) {
  // std::tolower is undefined for negative values, which a plain char can hold for bytes above
  // 127, hence the cast through unsigned char.
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::string h(haystack), n(needle);
  std::transform(h.begin(), h.end(), h.begin(), lower);
  std::transform(n.begin(), n.end(), n.begin(), lower);
  return h.find(n) != std::string::npos;
}

bool offers_all(const DeviceOffer& device, const std::vector<std::string>& wanted) {
  return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
    return std::find(device.extensions.begin(), device.extensions.end(), name) !=
           device.extensions.end();
  });
}

}  // namespace

// Lower is better.
int device_rank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 3;
    default: return 4;
  }
}

Result<ChosenDevice, std::string> choose_device(std::span<const DeviceOffer> offers,
                                                const DeviceNeeds& needs) {
  if (offers.empty()) return std::string("no Vulkan device was found");
  int best_rank = std::numeric_limits<int>::max();
  bool any_named = false;
  bool found = false;
  ChosenDevice best;
  for (std::size_t i = 0; i < offers.size(); ++i) {
    const DeviceOffer& device = offers[i];
    if (!needs.name.empty() && !lower_contains(device.name, needs.name)) continue;
    // Set before the other tests, so that a device that matches by name but lacks a feature gives
    // the "can run" error, not the one about the name.
    any_named = true;
    if (device.api_version < VK_API_VERSION_1_1) continue;
    if (!offers_all(device, needs.extensions)) continue;
    auto family = std::find_if(device.families.begin(), device.families.end(),
                               [&](const FamilyOffer& f) {
                                 // One family must meet all the needs at once; the first that does
                                 // is taken.
                                 return f.compute && (f.graphics || !needs.graphics) && f.usable;
                               });
    if (family == device.families.end()) continue;
    // Strictly less, so the earlier offer wins a tie: ranks 1, 0, 0 choose index 1.
    if (device_rank(device.type) < best_rank) {
      best_rank = device_rank(device.type);
      best = {i, static_cast<std::uint32_t>(family - device.families.begin())};
      found = true;
    }
  }
  if (!needs.name.empty() && !any_named) {
    return "no Vulkan device's name contains \"" + needs.name + "\" (NIMBRELL_GPU)";
  }
  if (!found) return std::string("no Vulkan device can run Nimbrell's shaders");
  return best;
}

}  // namespace nimbrell::gpu
