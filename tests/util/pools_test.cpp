/*
 * Checks the pools that lend out lists and dictionaries, and the owning wrapper around a borrowed
 * list. A container goes from Get to the test and back through Return or ReturnToPool, and the
 * tests compare addresses and capacities to see which one comes out next. Pools are static and
 * separate for each element type, so tests that count entries reset the pools first. The two kinds
 * differ in order: lists are chosen by capacity, dictionaries by who came back last.
 */
#include "util/pools.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace Veln::Utils {
namespace {

using IntList = std::vector<int>;

// Tests compare capacities exactly, so they rely on reserve giving an empty vector just the amount
// asked, although the standard promises only at least that. A negative capacity must not be
// passed, as the cast would turn it into a huge size.
IntList* NewList(int capacity) {
    IntList* list = new IntList();
    list->reserve(static_cast<size_t>(capacity));
    return list;
}

// Return nulls the pointer it is given. Here that is only the local parameter, so the caller's
// copy keeps the address for later comparison.
void Hand(IntList* list) { ListPool<int>::Return(list); }

class ListPoolTest : public ::testing::Test {
protected:
    void SetUp() override { ListPool<int>::ResetForTests(); }
    void TearDown() override {
        // A list passed to Keep is deleted here, so it must not be handed back as well: the pool
        // would be left holding a freed pointer.
        for (IntList* list : borrowed) {
            delete list;
        }
        ListPool<int>::ResetForTests();
    }
    // Lists taken out in a test are freed at its end whatever happens.
    IntList* Keep(IntList* list) {
        borrowed.push_back(list);
        return list;
    }
    std::vector<IntList*> borrowed;
};

TEST_F(ListPoolTest, KeepsAscendingCapacityAndServesTheSmallestFit) {
    // Handed back out of order; the pool sorts them.
    Hand(NewList(16));
    Hand(NewList(4));
    Hand(NewList(8));
    Hand(NewList(10));
    ASSERT_EQ(ListPool<int>::Count(), 4);

    // The pool now holds 4, 8, 10 and 16, and 10 is the smallest that fits 9.
    EXPECT_EQ(Keep(ListPool<int>::Get(9))->capacity(), 10u);
    // Nothing holds 100: the largest comes out anyway.
    EXPECT_EQ(Keep(ListPool<int>::Get(100))->capacity(), 16u);
    // Without an argument the largest one left is served: 8 is taken while 4 is still there.
    EXPECT_EQ(Keep(ListPool<int>::Get())->capacity(), 8u);
    EXPECT_EQ(Keep(ListPool<int>::Get(0))->capacity(), 4u);
    EXPECT_EQ(ListPool<int>::Count(), 0);
}

TEST_F(ListPoolTest, EqualCapacityGoesAfterThoseAlreadyPooled) {
    // The addresses are kept because the two lists cannot be told apart by capacity. The pool
    // order becomes 4, first8, second8, 16.
    IntList* first8 = NewList(8);
    IntList* second8 = NewList(8);
    Hand(NewList(4));
    Hand(NewList(16));
    Hand(first8);
    Hand(second8);

    // Asking for exactly 8 takes the first 8, not a larger list.
    EXPECT_EQ(Keep(ListPool<int>::Get(8)), first8);
    EXPECT_EQ(Keep(ListPool<int>::Get(5)), second8);
    // With 4 and 16 left, 4 is too small for 5, so 16 is served.
    EXPECT_EQ(Keep(ListPool<int>::Get(5))->capacity(), 16u);
}

TEST_F(ListPoolTest, EmptyPoolMakesListsOfTheAskedCapacity) {
    struct Case {
        int asked;
        size_t capacity;
    };
    // A negative request is treated like 0 rather than failing.
    for (const Case c : {Case{36, 36}, Case{0, 0}, Case{-5, 0}}) {
        IntList* list = Keep(ListPool<int>::Get(c.asked));
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(list->capacity(), c.capacity) << "asked " << c.asked;
    }
    EXPECT_EQ(Keep(ListPool<int>::Get())->capacity(), 0u);
}

TEST_F(ListPoolTest, OneListIsHandedOutWhateverItsCapacity) {
    IntList* only = NewList(2);
    Hand(only);
    // The asked capacity is only a wish once something is pooled: a list of capacity 2 answers a
    // request for 1000, and the caller's vector grows as needed.
    EXPECT_EQ(Keep(ListPool<int>::Get(1000)), only);
}

TEST_F(ListPoolTest, ReturnClearsKeepsCapacityAndNullsTheCallersPointer) {
    IntList* list = NewList(32);
    // Return sets `list` to null, so the address has to be saved beforehand to recognise the list
    // later.
    IntList* const address = list;
    list->assign(20, 7);
    ListPool<int>::Return(list);
    EXPECT_EQ(list, nullptr);

    IntList* again = Keep(ListPool<int>::Get());
    EXPECT_EQ(again, address);
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(again->capacity(), 32u);

    // A null pointer is ignored instead of being pooled. The count is 0 because the only list is
    // still out.
    IntList* none = nullptr;
    ListPool<int>::Return(none);
    EXPECT_EQ(ListPool<int>::Count(), 0);
}

TEST_F(ListPoolTest, ReturnToPoolLeavesTheCallersPointerSet) {
    IntList* list = NewList(4);
    list->push_back(1);
    // Unlike Return, this leaves the caller's pointer aimed at a list the pool now owns. Reading
    // it here works only because nobody has borrowed the list since.
    ReturnToPool(list);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(ListPool<int>::Count(), 1);
    EXPECT_EQ(Keep(ListPool<int>::Get()), list);
}

TEST_F(ListPoolTest, SteadyStateReusesTheSameLists) {
    IntList* a = ListPool<int>::Get(64);
    IntList* b = ListPool<int>::Get(64);
    IntList* const aAddress = a;
    IntList* const bAddress = b;
    ListPool<int>::Return(a);
    ListPool<int>::Return(b);
    for (int frame = 0; frame < 100; frame++) {
        IntList* x = ListPool<int>::Get(64);
        IntList* y = ListPool<int>::Get(64);
        // Both lists have the same capacity and go back in changing order, so either may come out
        // first. The sizes 50 and 10 stay within 64, so no list grows and the capacities stay
        // equal.
        EXPECT_TRUE((x == aAddress && y == bAddress) || (x == bAddress && y == aAddress));
        x->resize(50);
        y->resize(10);
        ListPool<int>::Return(y);
        ListPool<int>::Return(x);
    }
    // A list allocated during the loop would have raised this count above 2.
    EXPECT_EQ(ListPool<int>::Count(), 2);
}

TEST(ListPool, ReturnedElementsAreReleased) {
    using Ptr = std::shared_ptr<int>;
    ListPool<Ptr>::ResetForTests();
    std::vector<Ptr>* list = ListPool<Ptr>::Get();
    Ptr held = std::make_shared<int>(5);
    std::weak_ptr<int> watch = held;
    // Moving the pointer makes the list its only owner, and the weak_ptr does not keep it alive.
    // It can therefore expire only if Return destroys the elements rather than just storing the
    // list.
    list->push_back(std::move(held));
    ListPool<Ptr>::Return(list);
    EXPECT_TRUE(watch.expired());
    ListPool<Ptr>::ResetForTests();
}

TEST(ListPool, EachElementTypeHasItsOwnPool) {
    ListPool<int>::ResetForTests();
    ListPool<float>::ResetForTests();
    ListPool<glm::vec3>::ResetForTests();
    ListPool<glm::ivec2>::ResetForTests();

    std::vector<float>* floats = ListPool<float>::Get(8);
    std::vector<glm::vec3>* points = ListPool<glm::vec3>::Get(8);
    std::vector<glm::ivec2>* hexes = ListPool<glm::ivec2>::Get(8);
    ListPool<float>::Return(floats);
    ListPool<glm::vec3>::Return(points);
    ListPool<glm::ivec2>::Return(hexes);

    // Three other pools were used, yet the int pool stays empty.
    EXPECT_EQ(ListPool<int>::Count(), 0);
    EXPECT_EQ(ListPool<float>::Count(), 1);
    EXPECT_EQ(ListPool<glm::vec3>::Count(), 1);
    EXPECT_EQ(ListPool<glm::ivec2>::Count(), 1);

    ListPool<float>::ResetForTests();
    ListPool<glm::vec3>::ResetForTests();
    ListPool<glm::ivec2>::ResetForTests();
    EXPECT_EQ(ListPool<float>::Count(), 0);
}

#ifndef NDEBUG
TEST(ListPoolDeathTest, DoubleReturnAssertsInDebugBuilds) {
    // The second pointer is needed because Return nulls the first, and returning null does
    // nothing. The death check runs in a child process, so the parent's pool is untouched, and the
    // message has to contain "twice". Asserts vanish under NDEBUG, hence the surrounding guard.
    EXPECT_DEATH(
        {
            ListPool<int>::ResetForTests();
            IntList* list = ListPool<int>::Get();
            IntList* alias = list;
            ListPool<int>::Return(list);
            ListPool<int>::Return(alias);
        },
        "twice");
}

TEST(DictPoolDeathTest, DoubleReturnAssertsInDebugBuilds) {
    using Pool = DictPool<int, int>;
    EXPECT_DEATH(
        {
            Pool::Dict* dict = Pool::Get();
            Pool::Dict* alias = dict;
            Pool::Return(dict);
            Pool::Return(alias);
        },
        "twice");
}
#endif

TEST(DictPool, HandsOutTheLastReturnedWhateverTheAskedCapacity) {
    using Pool = DictPool<int, int>;
    Pool::ResetForTests();
    auto* small = Pool::Get();
    auto* big = Pool::Get(1000);
    auto* const smallAddress = small;
    auto* const bigAddress = big;
    for (int i = 0; i < 500; i++) {
        (*big)[i] = i;
    }
    (*small)[1] = 2;
    // Clearing keeps the buckets, so a reused dictionary need not grow again. The count is taken
    // while it is full and compared after reuse.
    const size_t bigBuckets = big->bucket_count();
    Pool::Return(big);
    Pool::Return(small);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(small, nullptr);

    // `small` went back last and so comes out first, even though 100 entries are asked for and
    // `big` has more room.
    auto* first = Pool::Get(100);
    EXPECT_EQ(first, smallAddress);
    EXPECT_TRUE(first->empty());
    auto* second = Pool::Get();
    EXPECT_EQ(second, bigAddress);
    EXPECT_TRUE(second->empty());
    EXPECT_EQ(second->bucket_count(), bigBuckets);

    ReturnToPool(first);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(Pool::Count(), 1);
    Pool::Return(second);
    auto* none = static_cast<Pool::Dict*>(nullptr);
    Pool::Return(none);
    // `first` and `second` make two; the null added nothing.
    EXPECT_EQ(Pool::Count(), 2);
    Pool::ResetForTests();
}

TEST(DictPool, VectorKeysHashAndStaySeparate) {
    using ByPoint = DictPool<glm::vec3, int>;
    using ByUv = DictPool<glm::vec2, int>;
    using ByHex = DictPool<glm::ivec2, uint8_t>;
    using ByInt = DictPool<int, int>;
    ByPoint::ResetForTests();
    ByUv::ResetForTests();
    ByHex::ResetForTests();
    ByInt::ResetForTests();

    auto* byPoint = ByPoint::Get();
    (*byPoint)[glm::vec3(1, 2, 3)] = 4;
    (*byPoint)[glm::vec3(0.0f, -0.0f, 0.0f)] = 5;
    EXPECT_EQ(byPoint->at(glm::vec3(1, 2, 3)), 4);
    EXPECT_EQ(byPoint->at(glm::vec3(0.0f)), 5);  // -0 and 0 are one key
    // -0 and 0 compare equal but differ in their bits, so the hash has to treat them alike or the
    // lookup above would miss.
    EXPECT_EQ(byPoint->size(), 2u);
    auto* byUv = ByUv::Get();
    (*byUv)[glm::vec2(0.5f, 0.25f)] = 1;
    auto* byHex = ByHex::Get();
    (*byHex)[glm::ivec2(-3, 7)] = 9;
    EXPECT_EQ(byHex->count(glm::ivec2(-3, 7)), 1u);

    ByPoint::Return(byPoint);
    ByUv::Return(byUv);
    ByHex::Return(byHex);
    EXPECT_EQ(ByPoint::Count(), 1);
    EXPECT_EQ(ByUv::Count(), 1);
    EXPECT_EQ(ByHex::Count(), 1);
    EXPECT_EQ(ByInt::Count(), 0);

    ByPoint::ResetForTests();
    ByUv::ResetForTests();
    ByHex::ResetForTests();
}

TEST(Pop, RemovesAndReturnsTheElementAtTheIndex) {
    std::vector<int> list = {10, 20, 30, 40};
    EXPECT_EQ(Pop(list, 1), 20);
    EXPECT_EQ(list, (std::vector<int>{10, 30, 40}));
    // The order is kept after each removal. Index 2 is 40 in {10, 30, 40}; with two elements left,
    // the same index is out of range.
    EXPECT_EQ(Pop(list, 2), 40);
    EXPECT_THROW(Pop(list, 2), std::out_of_range);
    EXPECT_THROW(Pop(list, -1), std::out_of_range);
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(ListPoolTest, PooledListBorrowsForwardsAndHandsBack) {
    IntList* pooled = NewList(16);
    Hand(pooled);
    {
        // The wrapper takes the pooled list of capacity 16, since it fits 10, and leaves the pool
        // empty.
        PooledList<int> list(10);
        EXPECT_EQ(ListPool<int>::Count(), 0);
        EXPECT_FALSE(list.IsReadOnly());
        list.Add(1);
        list.Add(3);
        list.Insert(1, 2);
        list.Insert(3, 4);  // at the end
        EXPECT_EQ(list.Count(), 4);
        EXPECT_EQ(list[2], 3);
        EXPECT_EQ(list.IndexOf(4), 3);
        EXPECT_EQ(list.IndexOf(9), -1);
        EXPECT_TRUE(list.Contains(2));
        EXPECT_TRUE(list.Remove(2));
        EXPECT_FALSE(list.Remove(2));
        list.RemoveAt(0);
        int sum = 0;
        for (int v : list) {
            sum += v;
        }
        // The list went from 1, 2, 3, 4 to 1, 3, 4 by value and then to 3, 4 by index, so the sum
        // is 7.
        EXPECT_EQ(sum, 7);

        int copy[4] = {0, 0, 0, 0};
        list.CopyTo(copy, 1);
        EXPECT_EQ(copy[1], 3);
        EXPECT_EQ(copy[2], 4);
        // Two elements starting at slot 3 would need slot 4, which the array of four lacks.
        EXPECT_THROW(list.CopyTo(copy, 3), std::out_of_range);

        EXPECT_THROW(list.Insert(5, 0), std::out_of_range);
        EXPECT_THROW(list.RemoveAt(2), std::out_of_range);
        EXPECT_THROW(list[-1], std::out_of_range);

        // Moving passes on the duty to hand the list back. `list` counts as disposed, so its
        // destructor has nothing to return, and the second Dispose does nothing; otherwise one
        // list would be pooled twice.
        PooledList<int> moved = std::move(list);
        EXPECT_TRUE(list.IsDisposed());
        EXPECT_EQ(moved.Count(), 2);
        moved.Dispose();
        moved.Dispose();
        EXPECT_EQ(ListPool<int>::Count(), 1);
    }
    EXPECT_EQ(ListPool<int>::Count(), 1);
    IntList* back = Keep(ListPool<int>::Get());
    EXPECT_EQ(back, pooled);
    EXPECT_TRUE(back->empty());
}

}  // namespace
}  // namespace Veln::Utils
