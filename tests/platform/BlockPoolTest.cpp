/*
 * Drives a pool that cuts chunks into fixed-size blocks and keeps freed ones in a list per thread,
 * with a shared list behind them. Blocks move to the shared list when a thread ends or holds too
 * many. The tests count chunks and free blocks on either side, and the last one puts an allocator
 * on top for shared_ptr objects.
 */
#include "platform/VLBlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// Used as template arguments only, so they need no definition. A tag of its own gives a test a
// separate pool, without which blocks from other tests could upset the exact counts.
struct SharedHandOverTag;
struct SpillTag;
struct ReuseTag;
struct AllocatorTag;

TEST(BlockPoolTest, BlocksAreDistinctAlignedAndTheLatestFreedComesBackFirst)
{
    using Pool = VLBlockPool<48, ReuseTag>;
    std::vector<void *> blocks;
    // Three blocks more than one chunk holds, which forces a second chunk.
    for (std::size_t i = 0; i < Pool::ChunkBlocks + 3; ++i)
        blocks.push_back(Pool::allocate());
    const std::set<void *> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (void *block : blocks) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::fill_n(static_cast<unsigned char *>(block), 48, 0xAB); // the whole block is usable
    }
    EXPECT_EQ(Pool::chunksMade(), 2u);

    Pool::deallocate(blocks[5]);
    Pool::deallocate(blocks[9]);
    EXPECT_EQ(Pool::allocate(), blocks[9]);
    EXPECT_EQ(Pool::allocate(), blocks[5]);
    for (void *block : blocks)
        Pool::deallocate(block);
    EXPECT_EQ(Pool::chunksMade(), 2u);
}

TEST(BlockPoolTest, AThreadsFreeBlocksGoToTheSharedListWhenItEnds)
{
    using Pool = VLBlockPool<32, SharedHandOverTag>;
    std::vector<void *> made;
    std::thread maker([&made] {
        for (int i = 0; i < 100; ++i)
            made.push_back(Pool::allocate());
    });
    maker.join();
    // Freed here, where they stay until this thread has too many; the rest
    // of the maker's chunk went to the shared list as the maker ended.
    const std::size_t sharedBefore = Pool::freeShared();
    // The 100 blocks came from one chunk, so what was left of it is ChunkBlocks less 100.
    EXPECT_EQ(sharedBefore, Pool::ChunkBlocks - made.size());
    std::thread freer([&made] {
        for (void *block : made)
            Pool::deallocate(block);
    });
    freer.join();
    EXPECT_EQ(Pool::freeShared(), Pool::ChunkBlocks);

    // Another thread takes them without a new chunk.
    std::thread taker([] {
        std::vector<void *> taken;
        // All blocks are held at once; freeing each straight away would hand out the same one over
        // and over.
        for (std::size_t i = 0; i < Pool::ChunkBlocks; ++i)
            taken.push_back(Pool::allocate());
        for (void *block : taken)
            Pool::deallocate(block);
    });
    taker.join();
    EXPECT_EQ(Pool::chunksMade(), 1u);
    EXPECT_EQ(Pool::freeShared(), Pool::ChunkBlocks);
}

TEST(BlockPoolTest, AThreadKeepsAtMostItsLimitOfFreeBlocks)
{
    using Pool = VLBlockPool<16, SpillTag>;
    std::vector<void *> blocks;
    for (std::size_t i = 0; i < Pool::LocalLimit + 10; ++i)
        blocks.push_back(Pool::allocate());
    for (void *block : blocks)
        Pool::deallocate(block);
    EXPECT_LE(Pool::freeOnThisThread(), Pool::LocalLimit);
    // Everything is free again here, so a lost or twice-listed block would upset this sum.
    EXPECT_EQ(Pool::freeOnThisThread() + Pool::freeShared(), Pool::chunksMade() * Pool::ChunkBlocks);
}

struct Counted
{
    explicit Counted(int *alive)
        : alive(alive)
    {
        ++*alive;
    }
    ~Counted() { --*alive; }
    int *alive;
    char payload[100] = {};
};

TEST(BlockPoolTest, SharedObjectsMadeWithTheAllocatorLiveAndGoAsUsual)
{
    using Allocator = VLSizedPoolAllocator<Counted, AllocatorTag>;
    int alive = 0;
    std::weak_ptr<Counted> weak;
    {
        std::vector<std::shared_ptr<Counted>> objects;
        for (int i = 0; i < 1000; ++i)
            objects.push_back(std::allocate_shared<Counted>(Allocator(), &alive));
        EXPECT_EQ(alive, 1000);
        weak = objects.front();
    }
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(weak.expired());
    // allocate_shared puts object and control block in one allocation, so the weak pointer kept
    // the first object's memory until here, though its destructor had run.
    weak.reset();
    // A list of several asks the heap, never the pool.
    Allocator allocator;
    Counted *several = allocator.allocate(3);
    allocator.deallocate(several, 3);
}

} // namespace
