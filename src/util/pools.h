#pragma once
// Process-wide pools of empty lists and dictionaries, one pool per element (or key and value)
// type. Mesh building, grid generation and the savers borrow short-lived containers every frame;
// once a pool holds enough of them, borrowing and handing back allocate nothing.
//
// Ownership: a borrower owns the container from Get until it hands it back, and must hand it
// back exactly once and not touch it afterwards. The pool owns what it holds for the rest of the
// program. Release builds do not look for a container handed back twice; debug builds assert.
// Main thread only, no locks.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

// Vector keys (glm::vec2, glm::vec3, glm::ivec2) need glm's std::hash specialisations.
#ifndef GLM_ENABLE_EXPERIMENTAL
#define GLM_ENABLE_EXPERIMENTAL
#endif
#include <glm/glm.hpp>
#include <glm/gtx/hash.hpp>

namespace Veln::Utils {

// Pooled lists are kept in ascending order of capacity (equal capacities in the order they came
// back), so a request for a size finds the smallest list that holds it.
template <class T>
class ListPool {
public:
    using List = std::vector<T>;

    ListPool() = delete;

    // The largest pooled list, or a new one with no capacity.
    static List* Get() {
        std::vector<Entry>& pool = Pool();
        if (pool.empty()) {
            return new List();
        }
        List* const list = pool.back().list;
        pool.pop_back();
        return list;
    }

    // The smallest pooled list that holds `capacity` elements (the first of equal ones); when
    // none is that large, the largest one anyway (growing it now would allocate, which is what
    // pooling avoids). With an empty pool, a new list of that capacity. A negative capacity
    // counts as 0.
    static List* Get(int capacity) {
        const size_t wanted = capacity > 0 ? static_cast<size_t>(capacity) : 0;
        std::vector<Entry>& pool = Pool();
        if (pool.empty()) {
            List* const list = new List();
            list->reserve(wanted);
            return list;
        }
        auto found =
            std::lower_bound(pool.begin(), pool.end(), wanted, [](const Entry& e, size_t c) { return e.capacity < c; });
        if (found == pool.end()) {
            --found;
        }
        List* const list = found->list;
        pool.erase(found);
        return list;
    }

    // Clears the list (capacity stays), files it after every pooled list of the same or smaller
    // capacity and nulls the caller's pointer. A null pointer is ignored.
    static void Return(List*& list) {
        if (list == nullptr) {
            return;
        }
        List* const returned = list;
        list = nullptr;
        returned->clear();
        std::vector<Entry>& pool = Pool();
#ifndef NDEBUG
        for (const Entry& e : pool) {
            assert(e.list != returned && "list handed back to its pool twice");
        }
#endif
        const size_t capacity = returned->capacity();
        const auto at = std::upper_bound(pool.begin(), pool.end(), capacity,
                                         [](size_t c, const Entry& e) { return c < e.capacity; });
        pool.insert(at, Entry{capacity, returned});
    }

    // Number of lists the pool holds.
    static int Count() { return static_cast<int>(Pool().size()); }

    // Frees every pooled list. Lists still borrowed stay with their borrowers.
    static void ResetForTests() {
        std::vector<Entry>& pool = Pool();
        for (const Entry& e : pool) {
            delete e.list;
        }
        pool.clear();
    }

private:
    // A pooled list cannot grow, so its capacity is kept beside it: the searches then read one
    // contiguous array instead of every list's header.
    struct Entry {
        size_t capacity;
        List* list;
    };

    // Never destroyed, so a container handed back during static destruction finds its pool.
    static std::vector<Entry>& Pool() {
        static std::vector<Entry>* const pool = new std::vector<Entry>();
        return *pool;
    }
};

// Dictionaries are handed out last returned, first out, whatever their size.
template <class K, class V>
class DictPool {
public:
    using Dict = std::unordered_map<K, V>;

    DictPool() = delete;

    // The most recently returned dictionary, or a new one sized for `capacity` entries.
    static Dict* Get(int capacity = 4) {
        std::vector<Dict*>& pool = Pool();
        if (pool.empty()) {
            Dict* const dict = new Dict();
            dict->reserve(capacity > 0 ? static_cast<size_t>(capacity) : 0);
            return dict;
        }
        Dict* const dict = pool.back();
        pool.pop_back();
        return dict;
    }

    // Clears the dictionary (its buckets stay), pools it and nulls the caller's pointer. A null
    // pointer is ignored.
    static void Return(Dict*& dict) {
        if (dict == nullptr) {
            return;
        }
        Dict* const returned = dict;
        dict = nullptr;
        returned->clear();
        std::vector<Dict*>& pool = Pool();
#ifndef NDEBUG
        for (const Dict* pooled : pool) {
            assert(pooled != returned && "dictionary handed back to its pool twice");
        }
#endif
        pool.push_back(returned);
    }

    static int Count() { return static_cast<int>(Pool().size()); }

    static void ResetForTests() {
        std::vector<Dict*>& pool = Pool();
        for (Dict* dict : pool) {
            delete dict;
        }
        pool.clear();
    }

private:
    static std::vector<Dict*>& Pool() {
        static std::vector<Dict*>* const pool = new std::vector<Dict*>();
        return *pool;
    }
};

// Hands the list back through a copy of the pointer: the caller's own pointer still points at
// the (now pooled and cleared) list and must not be used again.
template <class T>
void ReturnToPool(std::vector<T>* list) {
    ListPool<T>::Return(list);
}

template <class K, class V>
void ReturnToPool(std::unordered_map<K, V>* dict) {
    DictPool<K, V>::Return(dict);
}

// Removes the element at `index` and returns it. Throws std::out_of_range for a bad index.
template <class T>
T Pop(std::vector<T>& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        throw std::out_of_range("Pop: index out of range");
    }
    T item = std::move(list[static_cast<size_t>(index)]);
    list.erase(list.begin() + index);
    return item;
}

// A list borrowed for the lifetime of this object and handed back when it ends (or on Dispose).
template <class T>
class PooledList {
public:
    explicit PooledList(int capacity) : list(ListPool<T>::Get(capacity)) {}
    ~PooledList() { Dispose(); }

    PooledList(const PooledList&) = delete;
    PooledList& operator=(const PooledList&) = delete;
    PooledList(PooledList&& other) noexcept : list(std::exchange(other.list, nullptr)) {}
    PooledList& operator=(PooledList&& other) noexcept {
        if (this != &other) {
            Dispose();
            list = std::exchange(other.list, nullptr);
        }
        return *this;
    }

    // Hands the list back; later calls do nothing.
    void Dispose() { ListPool<T>::Return(list); }
    bool IsDisposed() const { return list == nullptr; }

    T& operator[](int index) { return (*list)[CheckedIndex(index, Count() - 1)]; }
    const T& operator[](int index) const { return (*list)[CheckedIndex(index, Count() - 1)]; }
    int Count() const { return static_cast<int>(list->size()); }
    bool IsReadOnly() const { return false; }

    void Add(const T& item) { list->push_back(item); }
    void Add(T&& item) { list->push_back(std::move(item)); }
    void Clear() { list->clear(); }
    bool Contains(const T& item) const { return IndexOf(item) >= 0; }

    // Copies every element into `array` starting at `arrayIndex`; throws std::out_of_range when
    // they do not fit.
    void CopyTo(std::span<T> array, int arrayIndex) const {
        if (arrayIndex < 0 || static_cast<size_t>(arrayIndex) > array.size() ||
            array.size() - static_cast<size_t>(arrayIndex) < list->size()) {
            throw std::out_of_range("PooledList::CopyTo: destination too small");
        }
        for (size_t i = 0; i < list->size(); i++) {
            array[static_cast<size_t>(arrayIndex) + i] = (*list)[i];
        }
    }

    // Index of the first element equal to `item`, or -1.
    int IndexOf(const T& item) const {
        for (size_t i = 0; i < list->size(); i++) {
            if ((*list)[i] == item) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // `index` may be Count() (append); anything else outside the list throws std::out_of_range.
    void Insert(int index, const T& item) {
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(CheckedIndex(index, Count())), item);
    }

    // Removes the first element equal to `item`; false when there is none.
    bool Remove(const T& item) {
        const int index = IndexOf(item);
        if (index < 0) {
            return false;
        }
        list->erase(list->begin() + index);
        return true;
    }

    void RemoveAt(int index) {
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(CheckedIndex(index, Count() - 1)));
    }

    auto begin() { return list->begin(); }
    auto end() { return list->end(); }
    auto begin() const { return list->cbegin(); }
    auto end() const { return list->cend(); }

private:
    static size_t CheckedIndex(int index, int last) {
        if (index < 0 || index > last) {
            throw std::out_of_range("PooledList: index out of range");
        }
        return static_cast<size_t>(index);
    }

    std::vector<T>* list;
};

}  // namespace Veln::Utils
