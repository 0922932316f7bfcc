#pragma once

#include <cstddef>

// Guards the thread's will-changes that wait for their did-changes.  A
// will-change made while the guard lives and still waiting when the guard is
// destroyed by an exception will never see its did-change: it is taken off
// the thread's pending stack, so that it neither keeps its old values alive
// nor hands them to a later, unrelated did-change.  Put one around the
// announcing stretch of a setter (the data object's setter patterns do).
class VLPendingChangeGuard
{
public:
    VLPendingChangeGuard();
    ~VLPendingChangeGuard();
    VLPendingChangeGuard(const VLPendingChangeGuard &) = delete;
    VLPendingChangeGuard &operator=(const VLPendingChangeGuard &) = delete;

    // Will-changes of the calling thread that wait for their did-change.
    static std::size_t pendingCount();

private:
    std::size_t m_depth;
    int m_uncaught;
};
