// A list that only grows at its end, held in blocks of a fixed number of
// entries: growing never moves or copies what it holds, and an entry is found
// by its index in two steps. Moving a list moves its blocks, and cannot fail.
#pragma once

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
      at_ = (index_ & (kBlockSize - 1)) == 0 ? list_->address(index_) : at_ + 1;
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
    return blocks_[index >> kBlockBits][index & (kBlockSize - 1)];
  }

  void push_back(const T& entry) {
    if (size_ == blocks_.size() * kBlockSize) blocks_.push_back(std::make_unique<T[]>(kBlockSize));
    blocks_[size_ >> kBlockBits][size_ & (kBlockSize - 1)] = entry;
    ++size_;
  }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

 private:
  // Where entry `index` is or will be; null past the last block.
  const T* address(std::size_t index) const {
    std::size_t block = index >> kBlockBits;
    return block < blocks_.size() ? &blocks_[block][index & (kBlockSize - 1)] : nullptr;
  }

  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace welpor
