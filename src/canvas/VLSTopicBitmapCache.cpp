#include "canvas/VLSTopicBitmapCache.h"

VLSTopicBitmapCache &VLSTopicBitmapCache::shared()
{
    static VLSTopicBitmapCache cache;
    return cache;
}

void VLSTopicBitmapCache::setBudgetBytes(qint64 bytes)
{
    m_budget = std::max<qint64>(0, bytes);
    evictDownTo(m_budget);
}

const VLSTopicBitmapCache::Entry *VLSTopicBitmapCache::find(const void *key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return nullptr;
    m_uses.splice(m_uses.begin(), m_uses, found->use);
    return &found->entry;
}

bool VLSTopicBitmapCache::insert(const void *key, Entry entry)
{
    remove(key);
    const qint64 bytes = entry.image.sizeInBytes();
    if (bytes > m_budget)
        return false;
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
