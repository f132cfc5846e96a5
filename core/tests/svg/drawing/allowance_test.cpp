// How the drawing service shares a face's memory out among its drawing
// processes: never more in all than the face may take, and before it refuses,
// what others hold unused is taken back and idle processes are ended.
#include <gtest/gtest.h>

#include <map>

#include "svg/drawing/allowance.h"

namespace morvelant::core::svg::drawing {
namespace {

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

struct Uses {
    std::map<pid_t, std::uint64_t> bytes;
    Allowance::Use use() const {
        return [this](pid_t pid) { return bytes.count(pid) ? bytes.at(pid) : 0; };
    }
};

std::uint64_t grant_of(const Allowance::Decision& decision, pid_t pid) {
    for (const auto& change : decision.changes) {
        if (change.pid == pid) return change.grant;
    }
    return 0;
}

TEST(Allowance, GrantsInStepsUpToTheProcesssOwnLimit) {
    Allowance allowance(1024 * MIB);
    Uses uses;
    EXPECT_EQ(allowance.first_grant(512 * MIB), Allowance::FIRST);
    EXPECT_EQ(allowance.first_grant(16 * MIB), 16 * MIB);
    allowance.open(1, 512 * MIB, Allowance::FIRST);

    const auto small = allowance.ask(1, 1000, uses.use());
    EXPECT_EQ(small.answer, AllowanceAnswer::Granted);
    EXPECT_EQ(grant_of(small, 1), Allowance::FIRST + Allowance::STEP);
    const auto large = allowance.ask(1, 100 * MIB, uses.use());
    EXPECT_EQ(large.answer, AllowanceAnswer::Granted);
    EXPECT_EQ(grant_of(large, 1), Allowance::FIRST + Allowance::STEP + 128 * MIB);
    // One allocation past what one process may take is its own limit.
    EXPECT_EQ(allowance.ask(1, 400 * MIB, uses.use()).answer, AllowanceAnswer::OwnLimit);
    EXPECT_EQ(allowance.granted(), Allowance::FIRST + Allowance::STEP + 128 * MIB);
}

TEST(Allowance, TakesBackWhatOthersHoldUnusedThenEndsIdleOnesBeforeItRefuses) {
    Allowance allowance(448 * MIB);
    Uses uses;
    allowance.open(1, 512 * MIB, 0);
    allowance.open(2, 512 * MIB, 0);
    allowance.open(3, 512 * MIB, 0);
    ASSERT_EQ(allowance.ask(2, 200 * MIB, uses.use()).answer, AllowanceAnswer::Granted);
    ASSERT_EQ(allowance.ask(3, 200 * MIB, uses.use()).answer, AllowanceAnswer::Granted);
    // 2 uses 50 MiB of its 224; 3 uses all it has, and is idle.
    uses.bytes = {{2, 50 * MIB}, {3, 224 * MIB}};
    allowance.set_idle(3, true);

    const auto decision = allowance.ask(1, 200 * MIB, uses.use());
    EXPECT_EQ(decision.answer, AllowanceAnswer::Granted);
    EXPECT_EQ(grant_of(decision, 2), 50 * MIB + Allowance::KEEP);
    EXPECT_EQ(decision.ended, std::vector<pid_t>{3});
    EXPECT_EQ(grant_of(decision, 1), 224 * MIB);
    EXPECT_LE(allowance.granted(), 448 * MIB);

    // Nothing left to take back, and nobody idle: the face's memory is spent.
    uses.bytes = {{1, 224 * MIB}, {2, 58 * MIB}};
    EXPECT_EQ(allowance.ask(2, 300 * MIB, uses.use()).answer, AllowanceAnswer::Spent);
}

TEST(Allowance, ThePicturesComeFirstAndNoPictureIsDrawnWhileTheFaceIsOverdrawn) {
    Allowance allowance(512 * MIB);
    Uses uses;
    allowance.open(1, 512 * MIB, 0);
    ASSERT_EQ(allowance.ask(1, 300 * MIB, uses.use()).answer, AllowanceAnswer::Granted);
    EXPECT_TRUE(allowance.may_draw_pictures());
    // Pictures held while the process uses all of its grant: overdrawn.
    uses.bytes = {{1, 320 * MIB}};
    const auto held = allowance.set_pictures(400 * MIB, uses.use());
    EXPECT_TRUE(held.changes.empty());
    EXPECT_FALSE(allowance.may_draw_pictures());
    EXPECT_EQ(allowance.ask(1, 1, uses.use()).answer, AllowanceAnswer::Spent);
    EXPECT_EQ(allowance.first_grant(512 * MIB), 0u);
    // Once it has freed what it used, the rest goes back and pictures may come.
    uses.bytes = {{1, 10 * MIB}};
    const auto freed = allowance.set_pictures(400 * MIB, uses.use());
    EXPECT_EQ(grant_of(freed, 1), 10 * MIB + Allowance::KEEP);
    EXPECT_TRUE(allowance.may_draw_pictures());
}

}  // namespace
}  // namespace morvelant::core::svg::drawing
