#pragma once
// The writing end of a file on a thread of its own. The producer fills one block while the
// thread stores (compresses, hashes, writes) the blocks handed before it, so that this work
// leaves the producing thread. At most kBlocks blocks exist: memory stays bounded whatever the
// file's size, and a slow disk holds the producer back instead of piling up its bytes.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

struct Block {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;  // of the capacity given at the writer's construction
};

class BlockWriter {
 public:
  // Receives the blocks' bytes, in order, on the writer's thread.
  using Store = std::function<void(const char* data, size_t size)>;
  static constexpr size_t kBlocks = 4;

  // `end`, when given, runs on the writer's thread after the last block is stored (to end a
  // compressed frame); a failure there is Finish's.
  BlockWriter(size_t blockBytes, Store store, std::function<void()> end = nullptr);
  // Stops the thread; what was handed and not yet stored is dropped. Never throws.
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // An empty block to fill, taken from those the thread has stored; waits while every block is
  // in use. Throws the thread's first failure.
  Block Take();
  // Hands a filled block over; an empty one is given back at once. Throws the thread's first
  // failure (the block is then dropped).
  void Hand(Block block);
  // Stores every block handed, runs `end`, stops the thread; throws the thread's first failure
  // (`end` is then not run). Once only.
  void Finish();

 private:
  void Run();
  void ThrowIfFailed();  // under the lock

  const size_t blockBytes_;
  Store store_;
  std::function<void()> end_;

  std::mutex mutex_;
  std::condition_variable handed_;  // the thread: a block to store, or the end
  std::condition_variable freed_;   // the dump: a block to fill
  std::deque<Block> queue_;
  std::vector<Block> free_;
  size_t made_ = 0;
  bool finishing_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace platform
