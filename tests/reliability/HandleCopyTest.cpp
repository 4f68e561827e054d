// Handles that share one engine, made by copying and by assignment, destroyed in every order.
// Until the last of them goes, every survivor must drive the shared engine (a rotation set
// through one shows in the render of another); the engine must be freed exactly once, with the
// last handle, which the sanitizer build checks as a use after free or a leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "StitchFixture.h"
#include "Vantorix.h"

namespace reliability {
namespace {

constexpr int kPanoramaHeight = 16;

// A half turn about the panorama's polar axis: every output column then shows the direction
// half a panorama away, so lens 0 fills the middle and lens 1 both ends, which swaps the
// roles of the two colours in the expected layout.
float halfTurn[4][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

::testing::AssertionResult rendersTurned(Vantorix& handle, int seed) {
    const LensColours colours = coloursFor(seed);
    std::vector<uint8_t> frame =
        splitFrame(kFrameWidth, kFrameHeight, colours.lens0, colours.lens1);
    OutputFrame output = OutputFrame::forPanorama(kPanoramaHeight, Vantorix::Blended);
    handle.setData(frame.data());
    handle.render(output.data());
    return showsLenses(output, Vantorix::Blended, {colours.lens1, colours.lens0});
}

using Order = std::array<int, 3>;

class HandleCopies : public ::testing::TestWithParam<Order> {};

TEST_P(HandleCopies, SurvivorsDriveTheSharedEngineWhateverOrderTheyGoIn) {
    std::array<std::optional<Vantorix>, 3> handles;
    handles[0].emplace(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    handles[1].emplace(*handles[0]);
    // The third starts with an engine of its own, live and drawing, which assignment replaces.
    handles[2].emplace(kCalibration, 2 * kPanoramaHeight, kFrameWidth, kFrameHeight,
                       Vantorix::Separate);
    ASSERT_TRUE(handles[2]->initRenderer(0, nullptr));
    ASSERT_TRUE(rendersSeed(*handles[2], 2 * kPanoramaHeight, Vantorix::Separate, 0));
    *handles[2] = *handles[1];

    ASSERT_TRUE(handles[0]->initRenderer(0, nullptr));
    handles[1]->updateRotation(halfTurn);
    ASSERT_TRUE(rendersTurned(*handles[2], 1));

    const Order order = GetParam();
    for (std::size_t step = 0; step < order.size(); ++step) {
        const bool last = step + 1 == order.size();
        if (last) {
            handles[static_cast<std::size_t>(order[step])]->deInitRenderer();
        }
        handles[static_cast<std::size_t>(order[step])].reset();
        std::vector<std::size_t> survivors;
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (handles[i]) {
                survivors.push_back(i);
            }
        }
        if (survivors.empty()) {
            break;
        }
        // The rotation stays with the engine, whichever handle set it.
        EXPECT_TRUE(rendersTurned(*handles[survivors.front()], 2 + static_cast<int>(step)))
            << "after handle " << order[step] << " went";
        // Set through one survivor, seen through the other.
        handles[survivors.front()]->updateRotation(identity);
        EXPECT_TRUE(rendersSeed(*handles[survivors.back()], kPanoramaHeight, Vantorix::Blended,
                                4 + static_cast<int>(step)))
            << "after handle " << order[step] << " went";
        handles[survivors.back()]->updateRotation(halfTurn);
    }
}

std::vector<Order> everyOrder() {
    Order order{0, 1, 2};
    std::vector<Order> orders;
    do {
        orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    return orders;
}

INSTANTIATE_TEST_SUITE_P(DestroyedInOrder, HandleCopies, ::testing::ValuesIn(everyOrder()),
                         [](const ::testing::TestParamInfo<Order>& info) {
                             return "Handles" + std::to_string(info.param[0]) +
                                    std::to_string(info.param[1]) + std::to_string(info.param[2]);
                         });

// Assignment to itself, to a handle of the same engine and back and forth keeps one engine
// that every handle drives.
TEST(HandleAssignment, SelfAndMutualAssignmentKeepOneWorkingEngine) {
    Vantorix first(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    Vantorix second(kCalibration, 3 * kPanoramaHeight, kFrameWidth, kFrameHeight,
                    Vantorix::Separate);
    Vantorix& alias = first;
    first = alias;
    second = first;
    first = second;
    Vantorix& secondAlias = second;
    second = secondAlias;
    ASSERT_TRUE(first.initRenderer(0, nullptr));
    second.updateRotation(halfTurn);
    EXPECT_TRUE(rendersTurned(first, 0));
    first.updateRotation(identity);
    EXPECT_TRUE(rendersSeed(second, kPanoramaHeight, Vantorix::Blended, 1));
    second.deInitRenderer();
}

// A handle that goes before initRenderer, with its copy living on to start the engine.
TEST(HandleAssignment, CopyOfAHandleDestroyedBeforeInitStartsTheEngine) {
    std::optional<Vantorix> original;
    original.emplace(kCalibration, kPanoramaHeight, kFrameWidth, kFrameHeight, Vantorix::Blended);
    const Vantorix copy(*original);
    original.reset();
    Vantorix survivor = copy;
    ASSERT_TRUE(survivor.initRenderer(0, nullptr));
    EXPECT_TRUE(rendersSeed(survivor, kPanoramaHeight, Vantorix::Blended, 2));
    survivor.deInitRenderer();
}

}  // namespace
}  // namespace reliability
