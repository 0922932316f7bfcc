/*
 * Routes messages from named loggers to one shared list of appenders. A message passes its
 * logger's own level, or the root's when it has none, becomes an event, and goes under a lock to
 * the appenders in the order they were added, each with its own threshold and layout. Loggers,
 * root and appenders hang off one registry, built on first use and not freed, which also starts
 * the clock behind the timestamps. File appenders can cap their file by moving it aside and
 * starting a new one.
 */
#include "platform/VLLogger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>
#include <cstdio>

namespace {

QElapsedTimer &startTimer()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

QString fileName(const char *file)
{
    if (!file)
        return QString();
    return QFileInfo(QString::fromUtf8(file)).fileName();
}

} // namespace

// Shared state under two locks: `loggersMutex` guards the name table, `appendMutex` guards the
// appender list and also keeps lines from different threads from interleaving.
struct VLLoggerRegistry
{
    std::mutex loggersMutex;
    QHash<QString, VLLogger *> loggers; // never freed: loggers live for the process
    // Recursive because a rotation handler runs while this is held and may log, which locks it
    // again on the same thread.
    std::recursive_mutex appendMutex;
    std::vector<std::shared_ptr<VLLogAppender>> appenders;
    VLLogger *root = nullptr;

    static VLLoggerRegistry &instance()
    {
        // Allocated and left alive, so code that logs during static destruction still finds it.
        static VLLoggerRegistry *registry = [] {
            auto *r = new VLLoggerRegistry;
            r->root = new VLLogger(QStringLiteral("root"));
            // Replaces the -1 set by the constructor: the root has nobody to inherit from, so its
            // level must stay at 0 or above.
            r->root->m_level = int(VLLogLevel::Warn);
            startTimer();
            return r;
        }();
        return *registry;
    }
};

QString VLLogLevelName(VLLogLevel level)
{
    switch (level) {
    case VLLogLevel::All:
        return QStringLiteral("ALL");
    case VLLogLevel::Debug:
        return QStringLiteral("DEBUG");
    case VLLogLevel::Info:
        return QStringLiteral("INFO");
    case VLLogLevel::Warn:
        return QStringLiteral("WARN");
    case VLLogLevel::Error:
        return QStringLiteral("ERROR");
    case VLLogLevel::Fatal:
        return QStringLiteral("FATAL");
    case VLLogLevel::Off:
        return QStringLiteral("OFF");
    }
    return QString::number(int(level));
}

// Names are tried before numbers, and a number must equal a level exactly: " warning " and "30"
// both give Warn, while "35" gives the fallback.
VLLogLevel VLLogLevelFromString(const QString &text, VLLogLevel fallback)
{
    const QString t = text.trimmed().toUpper();
    static const VLLogLevel all[] = {VLLogLevel::All,   VLLogLevel::Debug, VLLogLevel::Info, VLLogLevel::Warn,
                                     VLLogLevel::Error, VLLogLevel::Fatal, VLLogLevel::Off};
    for (VLLogLevel level : all) {
        if (t == VLLogLevelName(level))
            return level;
    }
    if (t == QLatin1String("WARNING"))
        return VLLogLevel::Warn;
    bool ok = false;
    const int number = t.toInt(&ok);
    if (ok) {
        for (VLLogLevel level : all) {
            if (number == int(level))
                return level;
        }
    }
    return fallback;
}

QString VLDefaultLogLayout::format(const VLLogEvent &event) const
{
    // Concatenated, not formatted: the message is never read as a format.
    return VLLogLevelName(event.level) + QStringLiteral(" - ") + QString::number(event.millisecondsSinceStart)
           + QStringLiteral("ms (") + event.file + QLatin1Char(':') + QString::number(event.line) + QStringLiteral(") ")
           + event.method + QStringLiteral(" - ") + event.message;
}

VLLogAppender::VLLogAppender() : m_layout(std::make_shared<VLDefaultLogLayout>()) {}

void VLLogAppender::setLayout(std::shared_ptr<VLLogLayout> layout)
{
    // `layout()` dereferences without a check, so null restores the default instead of being
    // stored.
    m_layout = layout ? std::move(layout) : std::make_shared<VLDefaultLogLayout>();
}

void VLConsoleAppender::append(const VLLogEvent &event)
{
    const QByteArray line = layout().format(event).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

struct VLFileAppender::Impl
{
    QFile file;
    qint64 maximumSize = 0;
    // Next number to try; it only goes up, so a number freed by deleting an old file is not reused
    // by this appender.
    int nextGeneration = 1;
    // True from the move until the handler returns; keeps a line the handler logs from starting a
    // second rotation.
    bool rotating = false;
    std::function<void(const QString &)> rotationHandler;

    // Moves the full file aside and opens a fresh one under the same name;
    // the rotated path, or empty when the file could not be moved (it then
    // keeps growing rather than losing what it holds).
    QString rotate(const QString &path)
    {
        // With app.1.log and app.2.log already on disk, a new appender for app.log stops at
        // app.3.log.
        QString target;
        do
            target = VLFileAppender::rotatedPath(path, nextGeneration++);
        while (QFileInfo::exists(target));
        file.close();
        const bool moved = QFile::rename(path, target);
        file.setFileName(path);
        // Append mode matters when the move failed: the old content is still under this name and
        // must be kept.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            std::fprintf(stderr, "Could not open log file %s\n", qPrintable(path));
        return moved ? target : QString();
    }
};

VLFileAppender::VLFileAppender(QString path) : m_path(std::move(path)), d(std::make_unique<Impl>())
{
    d->file.setFileName(m_path);
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        std::fprintf(stderr, "Could not open log file %s\n", qPrintable(m_path));
}

VLFileAppender::~VLFileAppender() = default;

bool VLFileAppender::isOpen() const
{
    return d->file.isOpen();
}

qint64 VLFileAppender::maximumFileSize() const
{
    return d->maximumSize;
}

void VLFileAppender::setMaximumFileSize(qint64 bytes)
{
    d->maximumSize = qMax<qint64>(0, bytes);
}

void VLFileAppender::setRotationHandler(std::function<void(const QString &rotatedPath)> handler)
{
    d->rotationHandler = std::move(handler);
}

QString VLFileAppender::rotatedPath(const QString &path, int generation)
{
    // logs/app.log with generation 2 has suffix "log" and base "logs/app", giving logs/app.2.log;
    // without a suffix, logs/app gives logs/app.2.
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    return base + QLatin1Char('.') + QString::number(generation)
           + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

void VLFileAppender::append(const VLLogEvent &event)
{
    if (!d->file.isOpen())
        return;
    const QByteArray line = layout().format(event).toUtf8() + '\n';
    // A file that holds something and would pass its cap with this line is
    // rotated first; a single line longer than the cap still goes whole.
    if (d->maximumSize > 0 && !d->rotating && d->file.size() > 0 && d->file.size() + line.size() > d->maximumSize) {
        // With a cap of 1000 and 950 bytes held, a 50-byte line still fits, while a 60-byte one
        // rotates first. Lines logged by the handler land in the new file ahead of the one waiting
        // here.
        d->rotating = true;
        const QString rotated = d->rotate(m_path);
        if (!rotated.isEmpty() && d->rotationHandler)
            d->rotationHandler(rotated);
        d->rotating = false;
        if (!d->file.isOpen())
            return;
    }
    d->file.write(line);
    d->file.flush();
}

void VLMemoryAppender::append(const VLLogEvent &event)
{
    // Readers do not hold the facility's lock, so the lists have their own.
    std::lock_guard lock(m_mutex);
    m_lines << layout().format(event);
    m_messages << event.message;
}

QStringList VLMemoryAppender::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

QStringList VLMemoryAppender::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

bool VLMemoryAppender::containsMessage(const QString &text) const
{
    std::lock_guard lock(m_mutex);
    for (const QString &m : m_messages) {
        if (m.contains(text))
            return true;
    }
    return false;
}

void VLMemoryAppender::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_messages.clear();
}

VLLogger::VLLogger(QString name) : m_name(std::move(name)), m_level(-1) {}

VLLogger &VLLogger::loggerNamed(const QString &name)
{
    auto &registry = VLLoggerRegistry::instance();
    std::lock_guard lock(registry.loggersMutex);
    auto it = registry.loggers.constFind(name);
    if (it != registry.loggers.constEnd())
        return **it;
    auto *logger = new VLLogger(name);
    registry.loggers.insert(name, logger);
    return *logger;
}

VLLogger &VLLogger::rootLogger()
{
    return *VLLoggerRegistry::instance().root;
}

VLLogLevel VLLogger::effectiveLevel() const
{
    const int own = m_level.load(std::memory_order_relaxed);
    if (own >= 0)
        return VLLogLevel(own);
    return VLLogLevel(rootLogger().m_level.load(std::memory_order_relaxed));
}

void VLLogger::setLevel(VLLogLevel level)
{
    m_level = int(level);
}

void VLLogger::clearLevel()
{
    // Clearing the root would leave -1 as the level other loggers fall back to.
    if (this != &rootLogger())
        m_level = -1;
}

bool VLLogger::isEnabledFor(VLLogLevel level) const
{
    // Off is a setting, not a message level: at 60 it lies above Fatal's 50, so a logger set to it
    // lets nothing through.
    return level != VLLogLevel::Off && int(level) >= int(effectiveLevel());
}

void VLLogger::log(VLLogLevel level, const QString &message, const char *file, int line, const char *method) const
{
    if (!isEnabledFor(level))
        return;
    VLLogEvent event;
    event.level = level;
    event.loggerName = m_name;
    event.message = message;
    event.file = fileName(file);
    event.line = line;
    event.method = method ? QString::fromUtf8(method) : QString();
    event.millisecondsSinceStart = millisecondsSinceStart();

    auto &registry = VLLoggerRegistry::instance();
    // Held over the whole loop, so another thread can neither change the list nor append its own
    // event in between.
    std::lock_guard lock(registry.appendMutex);
    for (const auto &appender : registry.appenders) {
        if (int(level) >= int(appender->threshold()))
            appender->append(event);
    }
}

void VLLogger::addAppender(std::shared_ptr<VLLogAppender> appender)
{
    auto &registry = VLLoggerRegistry::instance();
    std::lock_guard lock(registry.appendMutex);
    // Must not be null, since `log` dereferences it; an appender added twice receives each event
    // twice.
    registry.appenders.push_back(std::move(appender));
}

void VLLogger::removeAppender(const std::shared_ptr<VLLogAppender> &appender)
{
    auto &registry = VLLoggerRegistry::instance();
    std::lock_guard lock(registry.appendMutex);
    std::erase(registry.appenders, appender);
}

void VLLogger::removeAllAppenders()
{
    auto &registry = VLLoggerRegistry::instance();
    std::lock_guard lock(registry.appendMutex);
    registry.appenders.clear();
}

std::vector<std::shared_ptr<VLLogAppender>> VLLogger::appenders()
{
    auto &registry = VLLoggerRegistry::instance();
    std::lock_guard lock(registry.appendMutex);
    // A copy, so the caller can walk it without the lock; the shared pointers keep the appenders
    // alive.
    return registry.appenders;
}

qint64 VLLogger::millisecondsSinceStart()
{
    VLLoggerRegistry::instance();
    return startTimer().elapsed();
}
