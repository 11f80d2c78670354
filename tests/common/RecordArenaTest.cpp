#include "common/RecordArena.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct TSample : TArenaRecord {
    explicit TSample(uint64_t n) : First(n), Last(~n) {}
    uint64_t First;
    uint8_t Middle[20] = {};
    uint64_t Last;
};

TEST(RecordArenaTest, RecordsComeFromTheArenaOnlyWhileItsScopeLives) {
    TRecordArena arena;
    std::unique_ptr<TSample> before(new TSample(1));
    std::vector<std::unique_ptr<TSample>> made;
    {
        const TRecordArena::TScope scope(arena);
        // Past one block, so that the prepared second one is taken too.
        for (uint64_t i = 0; i < 1'200'000; ++i)
            made.emplace_back(new TSample(i));
    }
    std::unique_ptr<TSample> after(new TSample(2));
    EXPECT_EQ(arena.Used(), made.size() * 40) << "8-byte steps, nothing between records";
    for (size_t i = 0; i < made.size(); ++i) {
        ASSERT_EQ(made[i]->First, i);
        ASSERT_EQ(made[i]->Last, ~uint64_t{i});
        ASSERT_EQ(reinterpret_cast<uintptr_t>(made[i].get()) % 8, 0u);
    }
    EXPECT_EQ(reinterpret_cast<uint8_t*>(made[1].get()) - reinterpret_cast<uint8_t*>(made[0].get()), 40);

    // Freed records of either kind go where they came from.
    TSample* freed = made[7].get();
    made[7].reset();
    before.reset();
    after.reset();
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(freed)) << "a use after the free is still caught";
    EXPECT_FALSE(__asan_address_is_poisoned(made[8].get()));
#else
    (void)freed;
#endif
    made.clear();
}

TEST(RecordArenaTest, ScopesNestAndEachArenaKeepsItsOwn) {
    TRecordArena outer, inner;
    std::unique_ptr<TSample> a, b, c;
    {
        const TRecordArena::TScope first(outer);
        a.reset(new TSample(1));
        {
            const TRecordArena::TScope second(inner);
            b.reset(new TSample(2));
        }
        c.reset(new TSample(3));
    }
    EXPECT_EQ(outer.Used(), 80u);
    EXPECT_EQ(inner.Used(), 40u);
    EXPECT_EQ(a->First + b->First + c->First, 6u);
}

}  // namespace
