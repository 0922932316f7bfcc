#pragma once

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>

class QObject;

// The tool-tip rectangles of one canvas, in map coordinates: each
// registration gives a tag, by which it is removed again; the text is asked
// of its provider only when the tip is about to be shown, so that it is
// always the owner's current text.  A registration whose owner has gone
// answers no text and is dropped when next met.
class VLSToolTipRegistry
{
public:
    using TextProvider = std::function<QString()>;

    // The tag of no registration.
    static constexpr qint64 NoTag = -325928340;

    // Registers `rect` for `owner` (not owned; may be null).  Tags start at 1
    // and are never reused while the registry lives.
    qint64 addToolTipRect(const QRectF &rect, QObject *owner, TextProvider text);
    // Nothing for an unknown tag.
    void removeToolTip(qint64 tag);
    void removeAllToolTips();

    int count() const { return int(m_entries.size()); }
    bool contains(qint64 tag) const { return m_entries.contains(tag); }
    QRectF rectForTag(qint64 tag) const;
    // The text of the latest registration under the point (map coordinates)
    // that has a text; empty when none.  The rectangle found is stored in
    // `rect` when given.
    QString toolTipAtPoint(const QPointF &point, QRectF *rect = nullptr);

private:
    struct Entry
    {
        QRectF rect;
        QPointer<QObject> owner;
        bool hadOwner = false;
        TextProvider text;
    };
    QHash<qint64, Entry> m_entries;
    qint64 m_nextTag = 1;
};
