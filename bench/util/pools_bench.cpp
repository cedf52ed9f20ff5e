// Cost of borrowing and handing back pooled containers against allocating fresh ones, and how
// handing a list back grows with the number of lists a pool holds.
#include "util/pools.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace {

using Veln::Utils::DictPool;
using Veln::Utils::ListPool;

// Fill the pool with `lists` lists of mixed capacities, as a frame of mesh building leaves it.
void Prefill(int lists) {
    ListPool<int>::ResetForTests();
    std::vector<std::vector<int>*> taken;
    for (int i = 0; i < lists; i++) {
        taken.push_back(ListPool<int>::Get(16 << (i % 6)));
    }
    for (std::vector<int>* list : taken) {
        ListPool<int>::Return(list);
    }
}

// One borrow of a list for `fill` triangle indices, filled and handed back.
void BM_ListPoolGetFillReturn(benchmark::State& state) {
    const int pooled = static_cast<int>(state.range(0));
    const int fill = static_cast<int>(state.range(1));
    Prefill(pooled);
    for (auto _ : state) {
        std::vector<int>* list = ListPool<int>::Get(fill);
        for (int i = 0; i < fill; i++) {
            list->push_back(i);
        }
        benchmark::DoNotOptimize(list->data());
        ListPool<int>::Return(list);
    }
    ListPool<int>::ResetForTests();
}
BENCHMARK(BM_ListPoolGetFillReturn)->Args({1, 64})->Args({16, 64})->Args({256, 64})->Args({16, 1024});

void BM_FreshVectorFill(benchmark::State& state) {
    const int fill = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::vector<int> list;
        list.reserve(static_cast<size_t>(fill));
        for (int i = 0; i < fill; i++) {
            list.push_back(i);
        }
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_FreshVectorFill)->Args({0, 64})->Args({0, 1024});

// Get and Return alone: the pool bookkeeping.
void BM_ListPoolGetReturnOnly(benchmark::State& state) {
    Prefill(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<int>* list = ListPool<int>::Get(64);
        benchmark::DoNotOptimize(list);
        ListPool<int>::Return(list);
    }
    ListPool<int>::ResetForTests();
}
BENCHMARK(BM_ListPoolGetReturnOnly)->Arg(1)->Arg(16)->Arg(256);

// The OBJ writer's vertex index: a dictionary from position to index.
void BM_DictPoolVec3Fill(benchmark::State& state) {
    using Pool = DictPool<glm::vec3, int>;
    const int fill = static_cast<int>(state.range(0));
    Pool::ResetForTests();
    Pool::Dict* warm = Pool::Get(fill);
    Pool::Return(warm);
    for (auto _ : state) {
        Pool::Dict* dict = Pool::Get(fill);
        for (int i = 0; i < fill; i++) {
            (*dict)[glm::vec3(static_cast<float>(i), 0.5f, -1.0f)] = i;
        }
        benchmark::DoNotOptimize(dict->size());
        Pool::Return(dict);
    }
    Pool::ResetForTests();
}
BENCHMARK(BM_DictPoolVec3Fill)->Arg(64)->Arg(1024);

void BM_FreshMapVec3Fill(benchmark::State& state) {
    const int fill = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::unordered_map<glm::vec3, int> dict;
        dict.reserve(static_cast<size_t>(fill));
        for (int i = 0; i < fill; i++) {
            dict[glm::vec3(static_cast<float>(i), 0.5f, -1.0f)] = i;
        }
        benchmark::DoNotOptimize(dict.size());
    }
}
BENCHMARK(BM_FreshMapVec3Fill)->Arg(64)->Arg(1024);

}  // namespace
