#include "styles/VLStyleKeyPath.h"

#include "styles/VLDTopicNodeStyle.h"

#include <QHash>
#include <QMutex>

#include <memory>

namespace {

VLStyleKeyPath makeStyleKeyPath(const QString &path)
{
    VLStyleKeyPath parsed;
    parsed.path = path;
    const int dot = int(path.indexOf(QLatin1Char('.')));
    parsed.dotted = dot >= 0;
    if (parsed.dotted) {
        parsed.link = int(VLDTopicNodeStyle::subStyleKeys().indexOf(path.left(dot)));
        parsed.rest = path.mid(dot + 1);
        parsed.nestedRest = parsed.rest.contains(QLatin1Char('.'));
    }
    const int lastDot = int(path.lastIndexOf(QLatin1Char('.')));
    parsed.last = lastDot < 0 ? path : path.mid(lastDot + 1);
    parsed.group = lastDot < 0 ? path : path.left(lastDot);
    return parsed;
}

QMutex &styleKeyPathLock()
{
    static QMutex lock;
    return lock;
}

// Never freed: records are handed out by address for the program's life.
QHash<QString, const VLStyleKeyPath *> &styleKeyPathTable()
{
    static auto *table = new QHash<QString, const VLStyleKeyPath *>();
    return *table;
}

} // namespace

const VLStyleKeyPath &VLStyleKeyPath::intern(const QString &path)
{
    // Each thread looks in its own table first and takes the lock only for
    // a text it has not met yet.
    thread_local QHash<QString, const VLStyleKeyPath *> local;
    if (const auto found = local.constFind(path); found != local.constEnd())
        return **found;
    const VLStyleKeyPath *record = nullptr;
    {
        const QMutexLocker locker(&styleKeyPathLock());
        QHash<QString, const VLStyleKeyPath *> &table = styleKeyPathTable();
        const auto found = table.constFind(path);
        if (found != table.constEnd()) {
            record = *found;
        } else {
            record = new VLStyleKeyPath(makeStyleKeyPath(path));
            table.insert(path, record);
        }
    }
    local.insert(path, record);
    return *record;
}
