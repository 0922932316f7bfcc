#pragma once

#include <QString>

#include <exception>
#include <functional>

// How an exception that nobody caught reaches the application shell.  The
// tops of our own threads and pool tasks run their work through
// `runGuarded`: what escapes is described and handed to the handler the
// shell installs, on the main thread, while the raising thread waits.
namespace VLExceptionCapture {

// An exception as the error reports show it.
struct Description
{
    QString className;  // "VLException", "std::bad_alloc", ...
    QString name;       // a VLException's own name, else the class name
    QString reason;     // what() or the VLException's reason
    QString stackTrace; // frames joined with line feeds; where it was made when known
};

Description describe(std::exception_ptr exception);

// The mask bit of an exception nobody caught.
constexpr int UncaughtExceptionMask = 1;

// Called on the main thread with an exception that escaped a thread's top
// (mask `UncaughtExceptionMask`).
using Handler = std::function<void(const Description &description, int mask)>;
void setUncaughtExceptionHandler(Handler handler);

// Hands an escaped exception to the handler: at once on the main thread,
// else queued to it while this thread waits.  Without a handler, or without
// an application object to run it, the exception is logged.
void handleUncaughtException(std::exception_ptr exception);

// Runs `work` on the main thread: at once when called there, else queued to
// it while the caller waits (at most a minute: a main thread that is itself
// waiting for the caller would otherwise hang both).
void runOnMainThreadAndWait(std::function<void()> work);

template <typename Work>
void runGuarded(Work &&work) noexcept
{
    try {
        work();
    } catch (...) {
        handleUncaughtException(std::current_exception());
    }
}

} // namespace VLExceptionCapture
