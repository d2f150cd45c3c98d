// A list that only grows at its end, held in blocks: growing never moves or
// copies what it holds, and an entry is found by its index in two steps. The
// first blocks double in size up to a fixed one (2, 2, 4, ... 64 entries,
// then 128 each), so that a list of one entry costs two, not a whole block.
// Moving a list moves its blocks, and cannot fail.
#pragma once

#include <bit>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace welpor {

template <typename T>
class BlockList {
  static constexpr std::size_t kBlockBits = 7;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const_iterator(const BlockList* list, std::size_t index)
        : list_(list), index_(index), at_(list->address(index)) {}
    const T& operator*() const { return *at_; }
    const T* operator->() const { return at_; }
    // Within a block the next entry is the next in memory.
    const_iterator& operator++() {
      ++index_;
      at_ = placeOf(index_).within == 0 ? list_->address(index_) : at_ + 1;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const BlockList* list_ = nullptr;
    std::size_t index_ = 0;
    const T* at_ = nullptr;
  };

  BlockList() = default;
  // The list moved from is left empty.
  BlockList(BlockList&& other) noexcept
      : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
  BlockList& operator=(BlockList&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const T& operator[](std::size_t index) const {
    Place place = placeOf(index);
    return blocks_[place.block][place.within];
  }

  void push_back(const T& entry) {
    Place place = placeOf(size_);
    if (place.block == blocks_.size()) {
      blocks_.push_back(std::make_unique<T[]>(capacityOf(place.block)));
    }
    blocks_[place.block][place.within] = entry;
    ++size_;
  }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

 private:
  // Entry `index` is entry `within` of block `block`. Block 0 holds entries
  // [0, 2), block k from 1 to kBlockBits - 1 holds [2^k, 2^(k+1)), and
  // every block after them kBlockSize entries.
  struct Place {
    std::size_t block;
    std::size_t within;
  };
  static Place placeOf(std::size_t index) {
    if (index >= kBlockSize) {
      return {kBlockBits + ((index - kBlockSize) >> kBlockBits), index & (kBlockSize - 1)};
    }
    if (index < 2) return {0, index};
    std::size_t block = static_cast<std::size_t>(std::bit_width(index)) - 1;
    return {block, index - (std::size_t{1} << block)};
  }
  static std::size_t capacityOf(std::size_t block) {
    if (block >= kBlockBits) return kBlockSize;
    return block == 0 ? 2 : std::size_t{1} << block;
  }

  // Where entry `index` is or will be; null past the last block.
  const T* address(std::size_t index) const {
    Place place = placeOf(index);
    return place.block < blocks_.size() ? &blocks_[place.block][place.within] : nullptr;
  }

  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace welpor
