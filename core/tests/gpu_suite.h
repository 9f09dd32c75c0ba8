// How every GPU test suite, the core's and the editor's, gets its GPU: the
// default device (NIMBRELL_GPU honoured) on an instance of its own and a
// renderer on it, made before the suite's first test and released after its
// last. Derive from WithGpu<> (or WithGpu<AnotherFixture>) and use instance_,
// device_ and renderer_.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gpu/renderer.h"
#include "gpu/vk.h"
#include "kesp/model.h"

namespace nimbrell::gpu::test {

template <typename Base = ::testing::Test>
class WithGpu : public Base {
 protected:
  static void SetUpTestSuite() {
    auto instance = Instance::create();
    ASSERT_TRUE(instance.ok()) << instance.error().message;
    instance_ = instance.value();
    auto device = Device::create(instance_);
    ASSERT_TRUE(device.ok()) << device.error().message;
    device_ = device.value();
    auto renderer = Renderer::create(device_);
    ASSERT_TRUE(renderer.ok()) << renderer.error().message;
    renderer_ = renderer.value();
  }
  // The renderer before the device before the instance.
  static void TearDownTestSuite() {
    renderer_.reset();
    device_.reset();
    instance_.reset();
  }

  inline static std::shared_ptr<Instance> instance_;
  inline static std::shared_ptr<Device> device_;
  inline static std::shared_ptr<Renderer> renderer_;
};

// Black straight down to white straight up: cheap to render at any size, and
// every row differs from the next.
inline kesp::Preset ramp() {
  kesp::Preset preset;
  preset.name = "Ramp";
  kesp::Gradient gradient;
  gradient.stops = {{0, kesp::paint(0x000000)}, {1, kesp::paint(0xffffff)}};
  gradient.toward = {0, 90};
  preset.layers = {kesp::Layer::of(kesp::Body{gradient})};
  return preset;
}

}  // namespace nimbrell::gpu::test
