/*
 * Keeps tool-tip rectangles in a hash by tag and finds the text under a point, erasing entries
 * whose owner has gone as the search meets them.
 */
#include "canvas/VLSToolTipRegistry.h"

#include <QObject>

qint64 VLSToolTipRegistry::addToolTipRect(const QRectF &rect, QObject *owner, TextProvider text)
{
    const qint64 tag = m_nextTag++;
    // The flag tells an entry registered without an owner, which stays, from one whose QPointer
    // has since become null.
    m_entries.insert(tag, Entry{rect.normalized(), owner, owner != nullptr, std::move(text)});
    return tag;
}

void VLSToolTipRegistry::removeToolTip(qint64 tag)
{
    m_entries.remove(tag);
}

void VLSToolTipRegistry::removeAllToolTips()
{
    m_entries.clear();
}

QRectF VLSToolTipRegistry::rectForTag(qint64 tag) const
{
    const auto found = m_entries.constFind(tag);
    return found == m_entries.constEnd() ? QRectF() : found->rect;
}

QString VLSToolTipRegistry::toolTipAtPoint(const QPointF &point, QRectF *rect)
{
    qint64 best = 0;
    QString text;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->hadOwner && !it->owner) {
            it = m_entries.erase(it);
            continue;
        }
        // The latest registration wins where rectangles overlap (tags grow).
        if (it.key() > best && it->rect.contains(point) && it->text) {
            // Hash order is arbitrary, so tags are compared; with 3 and 5 under the point, 3 still
            // wins if 5 answers an empty text.
            const QString candidate = it->text();
            if (!candidate.isEmpty()) {
                best = it.key();
                text = candidate;
                if (rect)
                    *rect = it->rect;
            }
        }
        ++it;
    }
    return text;
}
