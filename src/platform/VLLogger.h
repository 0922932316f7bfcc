#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The logging facility: one logger per class (by name), the levels below,
// appenders that each have a threshold and a line layout.  Loggers without a
// level of their own use the root level.  Text for a level that is off is never
// built: the macros test `isEnabledFor` first.
enum class VLLogLevel : int {
    All = 0,
    Debug = 10,
    Info = 20,
    Warn = 30,
    Error = 40,
    Fatal = 50,
    Off = 60,
};

// "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "ALL", "OFF".
QString VLLogLevelName(VLLogLevel level);
// Reads a level name (any case) or its number; `fallback` when neither.
VLLogLevel VLLogLevelFromString(const QString &text, VLLogLevel fallback);

struct VLLogEvent
{
    VLLogLevel level = VLLogLevel::Info;
    QString loggerName;
    QString message;
    QString file; // source file name without its folder
    int line = 0;
    QString method;
    qint64 millisecondsSinceStart = 0;
};

class VLLogLayout
{
public:
    virtual ~VLLogLayout() = default;
    virtual QString format(const VLLogEvent &event) const = 0;
};

// "%@ - %ldms (%@:%@) %@ - %@": level, milliseconds since start, file, line,
// method, message.
class VLDefaultLogLayout : public VLLogLayout
{
public:
    QString format(const VLLogEvent &event) const override;
};

class VLLogAppender
{
public:
    VLLogAppender();
    virtual ~VLLogAppender() = default;

    VLLogLevel threshold() const { return m_threshold; }
    void setThreshold(VLLogLevel level) { m_threshold = level; }
    void setLayout(std::shared_ptr<VLLogLayout> layout);
    const VLLogLayout &layout() const { return *m_layout; }

    // Called under the facility's lock, only for events at or above threshold.
    virtual void append(const VLLogEvent &event) = 0;

private:
    VLLogLevel m_threshold = VLLogLevel::All;
    std::shared_ptr<VLLogLayout> m_layout;
};

class VLConsoleAppender : public VLLogAppender
{
public:
    void append(const VLLogEvent &event) override;
};

// Appends lines to one file.  With a maximum size, a line that would take
// the file past it first moves the file aside as "<name>.<n>.<extension>"
// (the first unused n from 1 up: higher is newer) and begins the file anew,
// so that a run that logs without end never fills the disk; the rotation
// handler then decides which of the older files go.
class VLFileAppender : public VLLogAppender
{
public:
    explicit VLFileAppender(QString path);
    ~VLFileAppender() override;
    const QString &path() const { return m_path; }
    // False when the file could not be opened for writing.
    bool isOpen() const;
    void append(const VLLogEvent &event) override;

    // 0 (the default): the file grows without a cap.
    qint64 maximumFileSize() const;
    void setMaximumFileSize(qint64 bytes);
    // Called after each rotation with the new file open, under the
    // facility's lock: what it logs goes to the new file.
    void setRotationHandler(std::function<void(const QString &rotatedPath)> handler);
    // "<name>.<n>.<extension>" of a path "<name>.<extension>".
    static QString rotatedPath(const QString &path, int generation);

private:
    QString m_path;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Keeps formatted lines in memory; tests read what was logged.
class VLMemoryAppender : public VLLogAppender
{
public:
    void append(const VLLogEvent &event) override;
    QStringList lines() const;
    QStringList messages() const;
    bool containsMessage(const QString &text) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    QStringList m_messages;
};

class VLLogger
{
public:
    // The logger of a class; made on first use and kept for the process.
    static VLLogger &loggerNamed(const QString &name);
    static VLLogger &rootLogger();

    const QString &name() const { return m_name; }

    // The level of this logger, or the root's when it has none.
    VLLogLevel effectiveLevel() const;
    void setLevel(VLLogLevel level);
    void clearLevel();

    bool isEnabledFor(VLLogLevel level) const;
    bool isDebugEnabled() const { return isEnabledFor(VLLogLevel::Debug); }
    bool isInfoEnabled() const { return isEnabledFor(VLLogLevel::Info); }

    void log(VLLogLevel level, const QString &message, const char *file = nullptr, int line = 0,
             const char *method = nullptr) const;

    // Appenders are shared by every logger.
    static void addAppender(std::shared_ptr<VLLogAppender> appender);
    static void removeAppender(const std::shared_ptr<VLLogAppender> &appender);
    static void removeAllAppenders();
    static std::vector<std::shared_ptr<VLLogAppender>> appenders();

    // Milliseconds since the facility was first used.
    static qint64 millisecondsSinceStart();

private:
    explicit VLLogger(QString name);
    friend struct VLLoggerRegistry;

    QString m_name;
    std::atomic<int> m_level; // -1: inherit from root
};

// One logger per class: put VL_LOGGER(ClassName) once in a source file, then
// use the VLLog* macros there.  The accessor's name carries VL_UNITY_ID, which
// the build defines per source file when it compiles several files as one unit,
// so that each file still reaches its own logger.
#define VL_LOGGER_CAT2(a, b) a##b
#define VL_LOGGER_CAT(a, b) VL_LOGGER_CAT2(a, b)
#define vlClassLogger VL_LOGGER_CAT(vlClassLogger_, VL_UNITY_ID)
#define VL_LOGGER(className)                                                                                           \
    namespace {                                                                                                        \
    [[maybe_unused]] VLLogger &vlClassLogger()                                                                         \
    {                                                                                                                  \
        static VLLogger &logger = VLLogger::loggerNamed(QStringLiteral(#className));                                   \
        return logger;                                                                                                 \
    }                                                                                                                  \
    }

#define VLLogAt(logger, level, message)                                                                                \
    do {                                                                                                               \
        const VLLogger &vl_logger_ = (logger);                                                                         \
        if (vl_logger_.isEnabledFor(level))                                                                            \
            vl_logger_.log((level), (message), __FILE__, __LINE__, __func__);                                          \
    } while (0)

#define VLLogDebug(message) VLLogAt(vlClassLogger(), VLLogLevel::Debug, message)
#define VLLogInfo(message) VLLogAt(vlClassLogger(), VLLogLevel::Info, message)
#define VLLogWarn(message) VLLogAt(vlClassLogger(), VLLogLevel::Warn, message)
#define VLLogError(message) VLLogAt(vlClassLogger(), VLLogLevel::Error, message)
#define VLLogFatal(message) VLLogAt(vlClassLogger(), VLLogLevel::Fatal, message)
