#pragma once

#include <QHash>
#include <QImage>

#include <list>

// The bitmaps of the topic layers and connectors on screen, within a memory
// budget.
//
// A topic layer draws itself into a bitmap the first time it is painted after
// a change and then only copies that bitmap while it is moved, scrolled or
// repainted; a connector does the same with its own stroke (a long one only
// with the part near the view).  Only layers that are painted get a bitmap, and the scene's index
// paints only what is on screen, so a map never holds a bitmap per topic;
// the budget evicts the bitmaps painted longest ago.  A bitmap larger than
// the whole budget is not kept (its layer draws directly).
//
// Main thread only: the off-screen drawing modes draw vectors and never use
// it.
class VLSTopicBitmapCache
{
public:
    struct Entry
    {
        QImage image;
        // What the image was drawn for: device pixels per map unit and the
        // layer's size in map units.
        double deviceScale = 0;
        QSizeF size;
        // Where the image goes, for images placed in scene coordinates.
        QPointF origin;
    };

    static VLSTopicBitmapCache &shared();

    // The budget follows the views that paint from the cache: what a frame
    // of the largest of them can need (the connector tiles over it and its
    // topics' bitmaps), with room to scroll, and at least 16 MB: a map's
    // bitmaps stay within a screen's worth or two whatever its size.
    static constexpr qint64 DefaultBudgetBytes = qint64(16) << 20;
    // The longest side of a topic bitmap, in pixels.
    static constexpr int MaximumSide = 4096;

    qint64 budgetBytes() const { return m_budget; }
    // A fixed budget in place of the views' (evicts at once down to it).
    void setBudgetBytes(qint64 bytes);
    // Back to the budget the views make.
    void useViewsBudget();
    // A view painting from the cache, with its size in device pixels; a
    // view forgets itself when it goes.
    void noteView(const void *view, const QSize &devicePixels);
    void forgetView(const void *view);
    // The budget a view of that size asks for.
    static qint64 bytesForView(const QSize &devicePixels);
    qint64 usedBytes() const { return m_used; }
    // The most used at any time since the last reset.
    qint64 peakBytes() const { return m_peak; }
    void resetPeak() { m_peak = m_used; }
    int count() const { return int(m_entries.size()); }

    // The entry of `key`, marked as used most recently; null when none.
    const Entry *find(const void *key);
    bool contains(const void *key) const { return m_entries.contains(key); }
    // Keeps the entry (replacing any under the key) and evicts the least
    // recently used ones beyond the budget.  Answers false, keeping nothing,
    // for an image larger than the budget.
    bool insert(const void *key, Entry entry);
    void remove(const void *key);
    void clear();

private:
    struct Slot
    {
        Entry entry;
        qint64 bytes = 0;
        std::list<const void *>::iterator use;
    };
    void evictDownTo(qint64 bytes);
    void updateBudget();

    QHash<const void *, Slot> m_entries;
    std::list<const void *> m_uses; // most recent first
    qint64 m_budget = DefaultBudgetBytes;
    qint64 m_fixedBudget = -1;               // none: the views'
    QHash<const void *, qint64> m_viewNeeds; // bytes by view
    qint64 m_used = 0;
    qint64 m_peak = 0;
};
