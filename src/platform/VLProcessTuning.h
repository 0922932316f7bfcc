#pragma once

// Start-up tuning of the process, done first thing in main.
//
// Opening a large map allocates hundreds of megabytes in small blocks; on
// machines where faulting in a fresh 4 KB page is dear (virtual machines
// above all) those faults cost more than the parse itself.  glibc's malloc
// asks the kernel for transparent huge pages for its heap when the tunable
// glibc.malloc.hugetlb=1 is set, but tunables are read only when a program
// starts.  So the process starts itself again, once, with the tunable added
// to any the user set, and the same arguments.
//
// Nothing is done (the call returns and the program goes on as it is) when:
//   - VL_NO_HUGE_PAGES=1 is set (the user's opt-out);
//   - GLIBC_TUNABLES already names glibc.malloc.hugetlb (the user chose);
//   - the process was already started again (VL_HEAP_TUNED is set);
//   - malloc is not glibc's (a sanitizer's, a preloaded one), or
//     LD_PRELOAD is set (valgrind, a heap profiler, another allocator), or
//     the program was started through the dynamic loader;
//   - the C library is not glibc 2.35 or later, which knows the tunable;
//   - transparent huge pages are off ("never") or the kernel has none;
//   - /proc/self/exe cannot be started (the process goes on untuned).
// The re-start happens before any thread, file or window exists, so nothing
// is lost by it; the program's own process id changes only in that window.
//
// What fresh memory costs also depends on the machine: on a virtual machine
// that hands free memory back to its host (free page reporting, a balloon),
// a page the host must back again costs several times what a page freed a
// moment before costs, in huge pages as in small ones (at 100k topics, up
// to a second of kernel time for an open's 370 MB against 50 ms), and which
// pages the kernel hands out is not the process's to choose.  Huge pages
// stay the cheaper kind either way (on small pages an open took five times
// as long there, the bare parse nine times).  The heap's top is not padded further (it already grows
// in huge-page steps and is not trimmed while a document is read), nor is
// the heap faulted in ahead of an open, which would only move the faults.
namespace VLProcessTuning {

// What useHugePagesForHeap decides, without doing it (tests, diagnostics).
enum class HeapTuning {
    Restart,      // would start itself again with the tunable
    AlreadyTuned, // started again already, or GLIBC_TUNABLES names it
    OptedOut,     // VL_NO_HUGE_PAGES=1
    Unsupported,  // not glibc >= 2.35, or no huge pages
};

// tunables: GLIBC_TUNABLES as found (null when unset); thpSetting: the
// contents of /sys/kernel/mm/transparent_hugepage/enabled (empty when
// missing).  Pure: reads nothing else from the process but the build.
HeapTuning decideHeapTuning(const char *tunables, const char *optOut, const char *guard, const char *thpSetting);

// GLIBC_TUNABLES with the huge page tunable appended.
const char *tunablesWithHugePages(const char *tunables, char *buffer, unsigned long size);

// Starts the process again with huge pages for its heap when that helps and
// is allowed (see above); returns only when it does not.  Call first in
// main, before any object is made, with main's own argv.
void useHugePagesForHeap(char **argv);

// Whether this process's malloc was started with huge pages asked for.
bool heapUsesHugePages();

} // namespace VLProcessTuning
