// The graphics objects' owner, over a made-up destroy function: every handle it
// adopted is destroyed exactly once, by whoever holds it last.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gpu/owned.h"

namespace nimbrell::gpu {
namespace {

struct Parent {
  std::vector<int> destroyed;  // the handles destroyed, in order
};

void destroy(Parent* parent, int* handle, const VkAllocationCallbacks*) {
  parent->destroyed.push_back(*handle);
}

using Thing = Owned<Parent*, int*, destroy>;

TEST(Owned, DestroysEachHandleOnceWhateverMovesItAround) {
  Parent parent;
  int one = 1, two = 2, three = 3;
  {
    Thing a(&parent, &one);
    Thing b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.handle(), &one);
    Thing c(&parent, &two);
    c = std::move(b);  // two goes now: c's old handle
    EXPECT_EQ(parent.destroyed, std::vector<int>{2});
    Thing& same = c;
    c = std::move(same);  // moving onto itself keeps it
    EXPECT_EQ(c.handle(), &one);
    Thing d(&parent, &three);
    int* given_up = d.release();  // the caller frees it another way
    EXPECT_EQ(given_up, &three);
    EXPECT_FALSE(d);
    Thing empty;
    empty.reset();
  }
  EXPECT_EQ(parent.destroyed, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace nimbrell::gpu
