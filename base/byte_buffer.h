#pragma once
// Bytes in one block of memory that moves from owner to owner without being copied: a JPEG from
// its encoder to the writer, or from a helper process's socket. It grows by realloc, which moves
// no bytes once the block is large, and touches no page before it is written.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace rastello {

struct ByteBuffer {
  unsigned char* data = nullptr;
  size_t size = 0, capacity = 0;

  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept
      : data(std::exchange(other.data, nullptr)),
        size(std::exchange(other.size, 0)),
        capacity(std::exchange(other.capacity, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      std::free(data);
      data = std::exchange(other.data, nullptr);
      size = std::exchange(other.size, 0);
      capacity = std::exchange(other.capacity, 0);
    }
    return *this;
  }
  ~ByteBuffer() { std::free(data); }

  // Room for `bytes` in all; false, and the buffer as it was, without memory.
  bool Reserve(size_t bytes) {
    if (bytes <= capacity) return true;
    auto* grown = static_cast<unsigned char*>(std::realloc(data, bytes));
    if (!grown) return false;
    data = grown;
    capacity = bytes;
    return true;
  }
  // `bytes` at `from` in place of what the buffer held.
  bool Assign(const void* from, size_t bytes) {
    if (!Reserve(bytes)) return false;
    if (bytes) std::memcpy(data, from, bytes);
    size = bytes;
    return true;
  }
  // Empty, its memory given back.
  void Release() { *this = ByteBuffer(); }
  // No more room than the bytes take (the room a growing buffer kept ahead is given back).
  void Fit() {
    if (size == 0) {
      Release();
    } else if (capacity > size) {
      if (auto* fitted = static_cast<unsigned char*>(std::realloc(data, size))) {
        data = fitted;
        capacity = size;
      }
    }
  }
  std::string_view view() const { return {reinterpret_cast<const char*>(data), size}; }
};

}  // namespace rastello
