/*
 * Turns an escaped exception into a text description and delivers it to one installed handler on
 * the main thread, or logs it when there is no handler or no application object. The handler is
 * guarded by a mutex and copied out before use, so it runs without the lock held. A worker thread
 * queues the call and waits on a semaphore for a limited time.
 */
#include "platform/VLExceptionCapture.h"

#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLStackTrace.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

constexpr int kMainThreadWaitMs = 60000;
std::mutex g_handlerMutex;
VLExceptionCapture::Handler g_handler;

QString demangled(const char *name)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter; when it fails, the
    // mangled name is used.
    std::unique_ptr<char, void (*)(void *)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && readable ? readable.get() : name);
}

VLExceptionCapture::Handler currentHandler()
{
    std::lock_guard lock(g_handlerMutex);
    return g_handler;
}

} // namespace

namespace VLExceptionCapture {

Description describe(std::exception_ptr exception)
{
    Description d;
    try {
        // Rethrowing brings back the exception's type for the clauses below. VLException must be
        // caught before std::exception, its base, or its own name and stack would be lost.
        std::rethrow_exception(exception);
    } catch (const VLException &e) {
        d.className = QStringLiteral("VLException");
        d.name = e.name();
        d.reason = e.reason();
        d.stackTrace = e.callStackSymbols().join(QLatin1Char('\n'));
    } catch (const std::exception &e) {
        d.className = demangled(typeid(e).name());
        d.name = d.className;
        d.reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        // The ABI still knows the type of a thrown non-exception: throwing 42 gives the class name
        // "int".
        const std::type_info *type = abi::__cxa_current_exception_type();
        d.className = type ? demangled(type->name()) : QStringLiteral("unknown");
        d.name = d.className;
        d.reason = QStringLiteral("An exception of an unknown kind");
    }
    // Where it was caught, when the exception does not know where it was made.
    if (d.stackTrace.isEmpty())
        d.stackTrace = VLStackTrace::currentStackTrace(1);
    return d;
}

void setUncaughtExceptionHandler(Handler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

void runOnMainThreadAndWait(std::function<void()> work)
{
    QCoreApplication *application = QCoreApplication::instance();
    // Waiting on the main thread would block the very loop that has to run the work, so it runs
    // directly.
    if (!application || QThread::currentThread() == application->thread()) {
        work();
        return;
    }
    // Shared, because the wait may time out: the queued work can still run and release the
    // semaphore after this function has returned.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        application,
        [work = std::move(work), done] {
            work();
            done->release();
        },
        Qt::QueuedConnection);
    if (!done->tryAcquire(1, kMainThreadWaitMs))
        VLLogAt(VLLogger::rootLogger(), VLLogLevel::Error,
                QStringLiteral("The main thread did not take over in time; going on"));
}

void handleUncaughtException(std::exception_ptr exception)
{
    const Description description = describe(exception);
    const Handler handler = currentHandler();
    if (!handler || !QCoreApplication::instance()) {
        VLLogAt(VLLogger::rootLogger(), VLLogLevel::Error,
                QStringLiteral("%1 Exception encountered: %2\n%3")
                    .arg(description.className, description.name + QStringLiteral(": ") + description.reason,
                         description.stackTrace));
        return;
    }
    // Captured by value, since after a timeout the handler may run when this frame is gone.
    runOnMainThreadAndWait([handler, description] { handler(description, UncaughtExceptionMask); });
}

} // namespace VLExceptionCapture
