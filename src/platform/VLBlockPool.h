#pragma once

#include <cstddef>
#include <mutex>
#include <new>

// Blocks of one size for small objects that are made and let go in large
// numbers (the handles of a document's XML tree): carved from chunks and
// kept in free lists for reuse, each thread's own list in front of one
// shared list, so that making or freeing one takes a few instructions
// instead of a search of the heap.  A block may be freed on any thread.
//
// Each Tag names one pool of the process.  Chunks are never given back:
// the blocks a closed document let go wait for the next one.  A thread
// keeps at most LocalLimit free blocks; the rest, and all of them when the
// thread ends, go to the shared list.
template <std::size_t BlockSize, class Tag>
class VLBlockPool
{
    static_assert(BlockSize >= sizeof(void *) && BlockSize % alignof(std::max_align_t) == 0,
                  "blocks hold a link and keep the heap's alignment");

public:
    static constexpr std::size_t blockSize = BlockSize;
    // About 32 KB a chunk, and at least a few blocks.
    static constexpr std::size_t ChunkBlocks = BlockSize * 8 >= 32768 ? 8 : 32768 / BlockSize;
    static constexpr std::size_t LocalLimit = 4096;

    static void *allocate()
    {
        Local &local = t_local;
        if (!local.free)
            refill(local);
        FreeBlock *block = local.free;
        local.free = block->next;
        --local.count;
        return block;
    }

    static void deallocate(void *pointer) noexcept
    {
        Local &local = t_local;
        if (local.ended) {
            giveToShared(static_cast<FreeBlock *>(pointer), static_cast<FreeBlock *>(pointer), 1);
            return;
        }
        if (!local.armed)
            arm(local);
        auto *block = static_cast<FreeBlock *>(pointer);
        block->next = local.free;
        local.free = block;
        if (++local.count > LocalLimit)
            spill(local, LocalLimit / 2);
    }

    // Free blocks: this thread's and the shared list's (for tests).
    static std::size_t freeOnThisThread() { return t_local.count; }
    static std::size_t freeShared()
    {
        Shared &pool = shared();
        std::lock_guard lock(pool.mutex);
        return pool.count;
    }
    static std::size_t chunksMade()
    {
        Shared &pool = shared();
        std::lock_guard lock(pool.mutex);
        return pool.chunks;
    }

private:
    struct FreeBlock
    {
        FreeBlock *next;
    };
    struct Shared
    {
        std::mutex mutex;
        FreeBlock *free = nullptr;
        std::size_t count = 0;
        std::size_t chunks = 0;
    };
    // Trivially destroyed, so that it can be reached however late in a
    // thread's end a block is freed; the Reaper hands its blocks on.
    struct Local
    {
        FreeBlock *free = nullptr;
        std::size_t count = 0;
        bool armed = false;
        bool ended = false;
    };
    struct Reaper
    {
        ~Reaper()
        {
            Local &local = t_local;
            spill(local, local.count);
            local.ended = true;
        }
    };

    static Shared &shared()
    {
        static Shared *pool = new Shared; // never destroyed: blocks may come back at any exit
        return *pool;
    }

    static void arm(Local &local)
    {
        local.armed = true;
        thread_local Reaper reaper;
        (void)reaper;
    }

    static void giveToShared(FreeBlock *first, FreeBlock *last, std::size_t count) noexcept
    {
        Shared &pool = shared();
        std::lock_guard lock(pool.mutex);
        last->next = pool.free;
        pool.free = first;
        pool.count += count;
    }

    // Moves `count` blocks from the front of the thread's list to the shared one.
    static void spill(Local &local, std::size_t count) noexcept
    {
        if (count == 0 || !local.free)
            return;
        FreeBlock *first = local.free;
        FreeBlock *last = first;
        std::size_t moved = 1;
        while (moved < count && last->next) {
            last = last->next;
            ++moved;
        }
        local.free = last->next;
        local.count -= moved;
        giveToShared(first, last, moved);
    }

    static void refill(Local &local)
    {
        if (!local.armed && !local.ended)
            arm(local);
        Shared &pool = shared();
        {
            std::lock_guard lock(pool.mutex);
            if (pool.free) {
                FreeBlock *first = pool.free;
                FreeBlock *last = first;
                std::size_t taken = 1;
                while (taken < ChunkBlocks && last->next) {
                    last = last->next;
                    ++taken;
                }
                pool.free = last->next;
                pool.count -= taken;
                last->next = local.free;
                local.free = first;
                local.count += taken;
                return;
            }
            ++pool.chunks;
        }
        auto *chunk = static_cast<unsigned char *>(::operator new(BlockSize * ChunkBlocks));
        for (std::size_t i = ChunkBlocks; i-- > 0;) {
            auto *block = reinterpret_cast<FreeBlock *>(chunk + i * BlockSize);
            block->next = local.free;
            local.free = block;
        }
        local.count += ChunkBlocks;
    }

    static thread_local Local t_local;
};

template <std::size_t BlockSize, class Tag>
thread_local typename VLBlockPool<BlockSize, Tag>::Local VLBlockPool<BlockSize, Tag>::t_local;

// An allocator that takes single objects that fit from Pool's blocks (for
// std::allocate_shared, which asks for the object and its count at once)
// and anything else from the heap.  Under the address and thread
// sanitizers everything comes from the heap, so that they see every object.
template <class T, class Pool>
struct VLPoolAllocator
{
    using value_type = T;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr bool pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    static constexpr bool pooled = false;
#else
    static constexpr bool pooled = sizeof(T) <= Pool::blockSize && alignof(T) <= alignof(std::max_align_t);
#endif
#else
    static constexpr bool pooled = sizeof(T) <= Pool::blockSize && alignof(T) <= alignof(std::max_align_t);
#endif

    VLPoolAllocator() = default;
    template <class U>
    VLPoolAllocator(const VLPoolAllocator<U, Pool> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        if (pooled && n == 1)
            return static_cast<T *>(Pool::allocate());
        return static_cast<T *>(::operator new(n * sizeof(T)));
    }

    void deallocate(T *pointer, std::size_t n) noexcept
    {
        if (pooled && n == 1)
            Pool::deallocate(pointer);
        else
            ::operator delete(pointer);
    }

    template <class U>
    bool operator==(const VLPoolAllocator<U, Pool> &) const noexcept
    {
        return true;
    }
};

// The same for objects of several sizes: each size, rounded up to 16
// bytes, takes blocks from a pool of its own under Tag.
template <class T, class Tag>
struct VLSizedPoolAllocator : VLPoolAllocator<T, VLBlockPool<(sizeof(T) + 15) / 16 * 16, Tag>>
{
    template <class U>
    struct rebind
    {
        using other = VLSizedPoolAllocator<U, Tag>;
    };

    VLSizedPoolAllocator() = default;
    template <class U>
    VLSizedPoolAllocator(const VLSizedPoolAllocator<U, Tag> &) noexcept
    {
    }

    template <class U>
    bool operator==(const VLSizedPoolAllocator<U, Tag> &) const noexcept
    {
        return true;
    }
};
