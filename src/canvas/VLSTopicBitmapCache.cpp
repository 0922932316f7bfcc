/*
 * Keeps drawn images by key and drops the least recently used when their bytes exceed a budget. A
 * hash holds the images and a list the keys in order of use; each slot stores its list position,
 * so the two must change together. The budget is either fixed or taken from the neediest noted
 * view, and setting it evicts at once.
 */
#include "canvas/VLSTopicBitmapCache.h"

#include "canvas/VLSConnectorTiles.h"

VLSTopicBitmapCache &VLSTopicBitmapCache::shared()
{
    static VLSTopicBitmapCache cache;
    return cache;
}

void VLSTopicBitmapCache::setBudgetBytes(qint64 bytes)
{
    // Clamped because a negative value means no fixed budget; zero is a real budget, under which
    // no image with bytes is kept.
    m_fixedBudget = std::max<qint64>(0, bytes);
    updateBudget();
}

void VLSTopicBitmapCache::useViewsBudget()
{
    m_fixedBudget = -1;
    updateBudget();
}

void VLSTopicBitmapCache::noteView(const void *view, const QSize &devicePixels)
{
    if (!view)
        return;
    m_viewNeeds.insert(view, bytesForView(devicePixels));
    updateBudget();
}

qint64 VLSTopicBitmapCache::bytesForView(const QSize &devicePixels)
{
    // The connector tiles over the view, were each of them in full colour
    // (a tile of one colour takes a quarter), and the topics' bitmaps of a
    // frame and a half.
    const qint64 width = std::max(0, devicePixels.width()), height = std::max(0, devicePixels.height());
    const qint64 side = VLSConnectorTiles::TileSide;
    const qint64 tile = (side + 16) * (side + 16) * 4;
    // One column and one row more than cover the view: a width of side + 1 counts 3 columns, and
    // an empty view still counts one tile.
    const qint64 tiles = ((width + side - 1) / side + 1) * ((height + side - 1) / side + 1) * tile;
    return tiles + width * height * 4 * 3 / 2;
}

void VLSTopicBitmapCache::forgetView(const void *view)
{
    if (m_viewNeeds.remove(view))
        updateBudget();
}

void VLSTopicBitmapCache::updateBudget()
{
    if (m_fixedBudget >= 0) {
        m_budget = m_fixedBudget;
    } else {
        qint64 largest = 0;
        for (const qint64 bytes : std::as_const(m_viewNeeds))
            largest = std::max(largest, bytes);
        m_budget = std::max(DefaultBudgetBytes, largest);
    }
    evictDownTo(m_budget);
}

const VLSTopicBitmapCache::Entry *VLSTopicBitmapCache::find(const void *key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return nullptr;
    // Splicing moves the node without invalidating the stored iterator. The pointer returned goes
    // into the hash, so a later insert or removal can invalidate it.
    m_uses.splice(m_uses.begin(), m_uses, found->use);
    return &found->entry;
}

bool VLSTopicBitmapCache::insert(const void *key, Entry entry)
{
    remove(key);
    const qint64 bytes = entry.image.sizeInBytes();
    if (bytes > m_budget)
        return false;
    // Room is made before adding: with a budget of 100 and 90 used, an image of 30 first evicts
    // down to 70.
    evictDownTo(m_budget - bytes);
    m_uses.push_front(key);
    m_entries.insert(key, Slot{std::move(entry), bytes, m_uses.begin()});
    m_used += bytes;
    m_peak = std::max(m_peak, m_used);
    return true;
}

void VLSTopicBitmapCache::remove(const void *key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return;
    m_used -= found->bytes;
    m_uses.erase(found->use);
    m_entries.erase(found);
}

void VLSTopicBitmapCache::clear()
{
    m_entries.clear();
    m_uses.clear();
    m_used = 0;
}

void VLSTopicBitmapCache::evictDownTo(qint64 bytes)
{
    while (m_used > bytes && !m_uses.empty()) {
        const void *oldest = m_uses.back();
        remove(oldest);
    }
}
