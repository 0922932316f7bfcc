#pragma once

#include "platform/VLExceptionCapture.h"

#include <QString>
#include <QVariantMap>

#include <functional>

// Takes the exceptions nobody caught and the crashes the program notices
// itself into error reports.  An exception that escaped one of our threads
// (or the event loop, through `VLApplication`) is described, logged and
// handled here on the main thread; `CrashOnAssertionOrUnhandledException`
// (on unless set) sends uncaught ones down the crash path, else they are
// reported as critical errors and the program goes on.
class VLAppController
{
public:
    static VLAppController &shared();

    // The handler's mask of what it logs and handles (all six kinds).
    static constexpr int ExceptionHandlingMask = 63;

    // The exception handler's question for each exception of a kind in its
    // mask: true when the handler itself should log it.
    bool exceptionHandlerShouldLogException(const VLExceptionCapture::Description &exception, int mask);
    // Writes the report ("Crash Report"), then asks the user ("Critical Error").
    void reallyHandleException(const VLExceptionCapture::Description &exception);
    // The end of the crash path: writes the report ("Crash With Report") and
    // asks the user.  `mayAsk` false (a dying process, not the main thread):
    // only written, offered at the next launch.
    void handleCrashReport(const QString &reportText, bool mayAsk = true);

    bool handlingException() const { return m_handlingException; }

    // Installs the handlers: uncaught exceptions of our threads, terminate,
    // fatal Qt messages and, unless the program runs under a sanitizer
    // (whose own reports are worth more) or `force` is set, the crash
    // signals.
    void install(bool forceSignalHandlers = false);

    // The collected facts plus the exception's keys.
    static QVariantMap reportForException(const VLExceptionCapture::Description &exception, const QString &eventType);

private:
    bool crashOnUncaughtException() const;

    bool m_handlingException = false;
};
