#pragma once

#include <atomic>

// The cancel flag of a piece of work.  Its owner keeps the flag alive for as
// long as the work runs and sets it from any thread; the work only reads it.
// A null flag is never cancelled.
using VLCancelFlag = std::atomic<bool>;

inline bool vlIsCancelled(const VLCancelFlag *flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

// The cancel flag of the work the calling thread does now, none by default.
// Work that runs long in any layer (filling a model from its copy, a layout
// pass, drawing) asks it between steps and stops early when it is set; the
// one that started the work judges what was left unfinished.
inline thread_local const VLCancelFlag *t_vlAmbientCancelFlag = nullptr;

inline const VLCancelFlag *vlAmbientCancelFlag()
{
    return t_vlAmbientCancelFlag;
}

inline bool vlIsAmbientWorkCancelled()
{
    return vlIsCancelled(t_vlAmbientCancelFlag);
}

// Sets the calling thread's flag while it lives.
class VLAmbientCancelScope
{
public:
    explicit VLAmbientCancelScope(const VLCancelFlag *flag) : m_outer(t_vlAmbientCancelFlag)
    {
        t_vlAmbientCancelFlag = flag;
    }
    ~VLAmbientCancelScope() { t_vlAmbientCancelFlag = m_outer; }
    VLAmbientCancelScope(const VLAmbientCancelScope &) = delete;
    VLAmbientCancelScope &operator=(const VLAmbientCancelScope &) = delete;

private:
    const VLCancelFlag *m_outer;
};
