#pragma once

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <vector>

class VLVPartsPlaceholder;

// A shape model's parts by part type.  Most topics hold one part (their
// title) and few more than a handful, so the parts sit in a small vector
// ordered by type instead of a hash table, whose first block alone takes
// more than a kilobyte.  Reads like the QHash it replaces: value() answers
// a null part for a type not held, and iteration visits the parts.
class VLVPartsTable
{
public:
    using PartPtr = std::shared_ptr<VLVPartsPlaceholder>;

private:
    struct Entry
    {
        int type;
        PartPtr part;
    };
    using Entries = std::vector<Entry>;

public:
    class const_iterator
    {
    public:
        const_iterator() = default;
        explicit const_iterator(Entries::const_iterator it) : m_it(it) {}
        int key() const { return m_it->type; }
        const PartPtr &value() const { return m_it->part; }
        const PartPtr &operator*() const { return m_it->part; }
        const PartPtr *operator->() const { return &m_it->part; }
        const_iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_it == other.m_it; }
        bool operator!=(const const_iterator &other) const { return m_it != other.m_it; }

    private:
        Entries::const_iterator m_it;
    };

    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool contains(int type) const { return find(type) != m_entries.end(); }
    PartPtr value(int type) const
    {
        const auto it = find(type);
        return it != m_entries.end() ? it->part : PartPtr();
    }
    const_iterator constFind(int type) const { return const_iterator(find(type)); }
    // Puts `part` in the place of the type's part, if any.
    void insert(int type, PartPtr part)
    {
        const auto it = lowerBound(type);
        if (it != m_entries.end() && it->type == type) {
            m_entries[it - m_entries.begin()].part = std::move(part);
            return;
        }
        // One more slot at a time: tables rarely grow past a few parts.
        if (m_entries.size() == m_entries.capacity())
            m_entries.reserve(m_entries.size() + 1);
        m_entries.insert(lowerBound(type), Entry{type, std::move(part)});
    }
    void remove(int type)
    {
        const auto it = find(type);
        if (it != m_entries.end())
            m_entries.erase(it);
    }
    const_iterator begin() const { return const_iterator(m_entries.begin()); }
    const_iterator end() const { return const_iterator(m_entries.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

private:
    Entries::const_iterator lowerBound(int type) const
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), type,
                                [](const Entry &entry, int t) { return entry.type < t; });
    }
    Entries::const_iterator find(int type) const
    {
        const auto it = lowerBound(type);
        return it != m_entries.end() && it->type == type ? it : m_entries.end();
    }

    Entries m_entries;
};
