/*
 * Loads cursors from the resources and caches them by name.
 */
#include "foundation/VLNamedCursor.h"

#include "platform/VLLogger.h"

#include <QHash>
#include <QPixmap>

VL_LOGGER(VLNamedCursor)

QCursor vlNamedCursor(const QString &name, QPoint hotSpot, Qt::CursorShape fallback)
{
    static QHash<QString, QCursor> cursors;
    const auto found = cursors.constFind(name);
    if (found != cursors.constEnd())
        return *found;
    const QPixmap image(QStringLiteral(":/cursors/%1.png").arg(name));
    if (image.isNull())
        VLLogWarn(QStringLiteral("No cursor image %1").arg(name));
    const QCursor cursor = image.isNull() ? QCursor(fallback) : QCursor(image, hotSpot.x(), hotSpot.y());
    // The name alone is the key, so the hot spot and fallback of the first call hold for later
    // ones. Fallback cursors are stored too.
    cursors.insert(name, cursor);
    return cursor;
}
