/*
 * Captures the calling thread's stack as text, turning mangled C++ names into readable ones where
 * it can.
 */
#include "platform/VLStackTrace.h"

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>

namespace {

// backtrace_symbols gives "binary(mangled+0x12) [0xaddr]": demangle the name.
QString demangledFrame(const char *raw)
{
    QString line = QString::fromLocal8Bit(raw);
    const int open = line.indexOf(QLatin1Char('('));
    const int plus = line.indexOf(QLatin1Char('+'), open);
    // A frame without a name, as in "lib.so(+0x12)", has the plus right after the bracket and is
    // kept raw.
    if (open < 0 || plus <= open + 1)
        return line;
    const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status),
                                                 std::free);
    // Plain C names such as main are not mangled, so demangling fails and the raw line is used.
    if (status != 0 || !name)
        return line;
    return line.left(open + 1) + QString::fromLatin1(name.get()) + line.mid(plus);
}

} // namespace

namespace VLStackTrace {

QStringList callStackSymbols(int skip)
{
    constexpr int kMaxFrames = 128;
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::unique_ptr<char *, void (*)(void *)> symbols(backtrace_symbols(frames, count), std::free);
    QStringList result;
    if (!symbols)
        return result;
    // Frame 0 is this function. With skip 2 the loop starts at frame 3, which is labelled 0.
    for (int i = 1 + skip; i < count; ++i)
        result << QStringLiteral("%1  %2").arg(i - 1 - skip, -3).arg(demangledFrame(symbols.get()[i]));
    return result;
}

QString currentStackTrace(int skip)
{
    // The extra frame skipped is this function's own.
    return callStackSymbols(skip + 1).join(QLatin1Char('\n'));
}

} // namespace VLStackTrace
