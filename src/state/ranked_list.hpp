#pragma once
// A sorted list that stays sorted as elements come and go, and reaches its k-th element
// without walking the ones before it: the live view keeps the best places of its
// rankings in it, as many as the screen shows, however deep it is scrolled.
//
// Elements sit in blocks of 64 to 127, each a sorted vector, with the blocks' last
// elements in one array: finding a place is a binary search over that array and then
// within one block, and inserting or removing moves at most a block's elements. `Less`
// must be a strict total order over the elements present (no two equivalent ones).
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace state {

template <class T, class Less>
class RankedList {
 public:
  explicit RankedList(Less less = {}) : less_(std::move(less)) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void clear() {
    blocks_.clear();
    last_.clear();
    size_ = 0;
  }

  // Replaces the contents with `items`, which must be in order.
  void assign_sorted(std::vector<T> items) {
    clear();
    size_ = items.size();
    for (size_t at = 0; at < items.size(); at += kBlock) {
      const size_t end = std::min(items.size(), at + kBlock);
      blocks_.emplace_back(std::make_move_iterator(items.begin() + ptrdiff_t(at)),
                           std::make_move_iterator(items.begin() + ptrdiff_t(end)));
      last_.push_back(blocks_.back().back());
    }
  }

  void insert(T item) {
    if (blocks_.empty()) {
      blocks_.emplace_back();
      blocks_.back().reserve(2 * kBlock);
      blocks_.back().push_back(std::move(item));
      last_.push_back(blocks_.back().back());
      size_ = 1;
      return;
    }
    const size_t b = block_for(item);
    std::vector<T>& block = blocks_[b];
    block.insert(std::upper_bound(block.begin(), block.end(), item, less_), std::move(item));
    ++size_;
    last_[b] = block.back();
    if (block.size() >= 2 * kBlock) split(b);
  }

  // Removes the element equivalent to `item`; false when there is none.
  bool erase(const T& item) {
    size_t b, i;
    if (!find(item, b, i)) return false;
    std::vector<T>& block = blocks_[b];
    block.erase(block.begin() + ptrdiff_t(i));
    --size_;
    rebalance(b);
    return true;
  }

  const T& back() const { return blocks_.back().back(); }
  void pop_back() {
    blocks_.back().pop_back();
    --size_;
    rebalance(blocks_.size() - 1);
  }
  const Less& order() const { return less_; }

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
  static constexpr size_t kBlock = 64;

  // The block where `item` belongs: the first whose last element is not below it, or the
  // last block.
  size_t block_for(const T& item) const {
    const auto it = std::lower_bound(last_.begin(), last_.end(), item, less_);
    return it == last_.end() ? last_.size() - 1 : size_t(it - last_.begin());
  }

  bool find(const T& item, size_t& b, size_t& i) const {
    if (blocks_.empty()) return false;
    b = block_for(item);
    const std::vector<T>& block = blocks_[b];
    const auto it = std::lower_bound(block.begin(), block.end(), item, less_);
    if (it == block.end() || less_(item, *it)) return false;
    i = size_t(it - block.begin());
    return true;
  }

  void split(size_t b) {
    std::vector<T>& block = blocks_[b];
    std::vector<T> upper;
    upper.reserve(2 * kBlock);
    upper.assign(std::make_move_iterator(block.begin() + kBlock), std::make_move_iterator(block.end()));
    block.erase(block.begin() + kBlock, block.end());
    last_[b] = block.back();
    last_.insert(last_.begin() + ptrdiff_t(b) + 1, upper.back());
    blocks_.insert(blocks_.begin() + ptrdiff_t(b) + 1, std::move(upper));
  }

  // After a removal from block b: keeps blocks from thinning out, so that reaching the
  // k-th element stays cheap. An empty block goes; one under a quarter full joins its
  // neighbour.
  void rebalance(size_t b) {
    if (blocks_[b].empty()) {
      blocks_.erase(blocks_.begin() + ptrdiff_t(b));
      last_.erase(last_.begin() + ptrdiff_t(b));
      return;
    }
    last_[b] = blocks_[b].back();
    if (blocks_[b].size() >= kBlock / 4 || blocks_.size() == 1) return;
    const size_t left = b > 0 ? b - 1 : b;
    std::vector<T>& into = blocks_[left];
    std::vector<T>& from = blocks_[left + 1];
    into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    blocks_.erase(blocks_.begin() + ptrdiff_t(left) + 1);
    last_.erase(last_.begin() + ptrdiff_t(left) + 1);
    last_[left] = into.back();
    if (into.size() >= 2 * kBlock) split(left);
  }

  std::vector<std::vector<T>> blocks_;
  std::vector<T> last_;  // the last element of each block
  size_t size_ = 0;
  Less less_;
};

}  // namespace state
