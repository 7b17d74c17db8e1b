#pragma once
// A sorted list that stays sorted as elements come and go, and reaches its k-th element
// without walking the ones before it: the views keep their rows in it so that a changed
// row costs a logarithmic step, not a pass over the market.
//
// Elements sit in blocks of a few hundred, each a sorted vector: finding a place is a
// binary search over the blocks' last elements and then within one block, and inserting
// or removing moves at most a block's elements. `Less` must be a strict total order over
// the elements present (no two equivalent ones).
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace state {

template <class T, class Less>
class RankedList {
 public:
  explicit RankedList(Less less = {}) : less_(std::move(less)) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Less& order() const { return less_; }

  void clear() {
    blocks_.clear();
    size_ = 0;
  }

  // Replaces the contents with `items`, which may come in any order.
  void assign(std::vector<T> items) {
    std::sort(items.begin(), items.end(), less_);
    clear();
    size_ = items.size();
    for (size_t at = 0; at < items.size(); at += kBlock) {
      const size_t end = std::min(items.size(), at + kBlock);
      blocks_.emplace_back(std::make_move_iterator(items.begin() + at), std::make_move_iterator(items.begin() + end));
    }
  }

  void insert(T item) {
    if (blocks_.empty()) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    const size_t b = block_for(item);
    std::vector<T>& block = blocks_[b];
    block.insert(std::upper_bound(block.begin(), block.end(), item, less_), std::move(item));
    ++size_;
    if (block.size() >= 2 * kBlock) {
      std::vector<T> upper(std::make_move_iterator(block.begin() + kBlock), std::make_move_iterator(block.end()));
      block.erase(block.begin() + kBlock, block.end());
      blocks_.insert(blocks_.begin() + ptrdiff_t(b) + 1, std::move(upper));
    }
  }

  // Removes the element equivalent to `item`; false when there is none.
  bool erase(const T& item) {
    if (blocks_.empty()) return false;
    const size_t b = block_for(item);
    std::vector<T>& block = blocks_[b];
    const auto it = std::lower_bound(block.begin(), block.end(), item, less_);
    if (it == block.end() || less_(item, *it)) return false;
    block.erase(it);
    --size_;
    rebalance(b);
    return true;
  }

  // Calls f(element) for the elements at positions [from, from + count), in order.
  template <class F>
  void visit(size_t from, size_t count, F&& f) const {
    size_t b = 0;
    while (b < blocks_.size() && from >= blocks_[b].size()) from -= blocks_[b++].size();
    for (; b < blocks_.size() && count > 0; ++b, from = 0) {
      const std::vector<T>& block = blocks_[b];
      for (size_t i = from; i < block.size() && count > 0; ++i, --count) f(block[i]);
    }
  }

 private:
  static constexpr size_t kBlock = 256;

  // The block where `item` belongs: the first whose last element is not below it, or the
  // last block.
  size_t block_for(const T& item) const {
    size_t lo = 0, hi = blocks_.size() - 1;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (less_(blocks_[mid].back(), item))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  // Keeps blocks from thinning out, so that reaching the k-th element stays cheap: an
  // empty block goes, and a block under a quarter full joins its neighbour.
  void rebalance(size_t b) {
    if (blocks_[b].empty()) {
      blocks_.erase(blocks_.begin() + ptrdiff_t(b));
      return;
    }
    if (blocks_[b].size() >= kBlock / 4 || blocks_.size() == 1) return;
    const size_t left = b > 0 ? b - 1 : b;
    std::vector<T>& into = blocks_[left];
    std::vector<T>& from = blocks_[left + 1];
    into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    blocks_.erase(blocks_.begin() + ptrdiff_t(left) + 1);
    if (into.size() >= 2 * kBlock) {
      std::vector<T> upper(std::make_move_iterator(into.begin() + kBlock), std::make_move_iterator(into.end()));
      into.erase(into.begin() + kBlock, into.end());
      blocks_.insert(blocks_.begin() + ptrdiff_t(left) + 1, std::move(upper));
    }
  }

  std::vector<std::vector<T>> blocks_;
  size_t size_ = 0;
  Less less_;
};

}  // namespace state
