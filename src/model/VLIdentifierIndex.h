#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

// The key an identifier in the form the model writes (a UUID: 36
// characters, upper-case hexadecimal digits and four dashes) is filed under:
// its 128 bits, from which the text can be written again exactly.
struct VLIdentifierKey
{
    quint64 high = 0;
    quint64 low = 0;
    friend bool operator==(const VLIdentifierKey &a, const VLIdentifierKey &b)
    {
        return a.high == b.high && a.low == b.low;
    }
    friend size_t qHash(const VLIdentifierKey &key, size_t seed = 0) noexcept
    {
        // Mixed like a 64-bit hash of both halves; ordered, so that
        // swapped halves do not meet.
        quint64 h = key.high * 0x9E3779B97F4A7C15ULL ^ (key.low + 0x632BE59BD9B4E019ULL + (key.high >> 29));
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ULL;
        h ^= h >> 32;
        return size_t(h) ^ seed;
    }

    // The 128 bits of a UUID written in the model's form; false for any other
    // text.  The digits' 4 bits each, packed two to a byte in the order they
    // are written, the first 16 in `high`, the next 16 in `low`; the last 4
    // go, by exclusive or, onto the 4 places the dashes take (whose bits are
    // the same in every such identifier), so that different identifiers
    // always give different keys.
    static bool parse(const QString &identifier, VLIdentifierKey *key)
    {
        if (identifier.size() != 36)
            return false;
        return parse36(reinterpret_cast<const char16_t *>(identifier.constData()), key);
    }

    // The same for an identifier as a file holds it, UTF-8 text of `size`
    // bytes: only a run of ASCII characters can be a UUID in the model's form.
    static bool parseUtf8(const char *text, qsizetype size, VLIdentifierKey *key)
    {
        if (size != 36)
            return false;
        char16_t wide[36];
        for (int i = 0; i < 36; ++i)
            wide[i] = static_cast<unsigned char>(text[i]);
        return parse36(wide, key);
    }

    // The 36 characters of an identifier, with vector instructions where
    // there are some.
    static bool parse36(const char16_t *text, VLIdentifierKey *key)
    {
#if defined(__SSE2__) && defined(__x86_64__)
        return parseWide(text, key);
#else
        return parseNarrow(text, key);
#endif
    }

    // The same without vector instructions.
    static bool parseNarrow(const char16_t *text, VLIdentifierKey *key)
    {
        quint64 halves[2] = {0, 0};
        for (int j = 0; j < 32; ++j) {
            const unsigned c = text[j];
            const bool dash = j == 8 || j == 13 || j == 18 || j == 23;
            if (dash ? c != u'-' : !isDigit(c))
                return false;
            halves[j / 16] |= quint64(nibble(c)) << shiftOf(j % 16);
        }
        for (int j = 32; j < 36; ++j)
            if (!isDigit(text[j]))
                return false;
        key->high = halves[0] ^ (quint64(nibble(text[32])) << shiftOf(8)) ^ (quint64(nibble(text[33])) << shiftOf(13));
        key->low = halves[1] ^ (quint64(nibble(text[34])) << shiftOf(2)) ^ (quint64(nibble(text[35])) << shiftOf(7));
        return true;
    }

#if defined(__SSE2__) && defined(__x86_64__)
    static bool parseWide(const char16_t *text, VLIdentifierKey *key)
    {
        const auto load = [text](int from) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + from)); };
        // Characters to bytes; any beyond Latin-1 saturate to 0 or 255,
        // neither a digit nor a dash.
        const __m128i first = _mm_packus_epi16(load(0), load(8));
        const __m128i second = _mm_packus_epi16(load(16), load(24));
        const __m128i last = _mm_packus_epi16(load(28), load(28));
        const auto digits = [](__m128i bytes, __m128i *letters) {
            const __m128i bias = _mm_set1_epi8(char(0x80));
            const __m128i digit = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), bias),
                                                 _mm_set1_epi8(char(0x80 + 10)));
            *letters = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('A')), bias),
                                      _mm_set1_epi8(char(0x80 + 6)));
            return _mm_movemask_epi8(_mm_or_si128(digit, *letters));
        };
        const auto dashes = [](__m128i bytes) { return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))); };
        __m128i firstLetters, secondLetters, lastLetters;
        // Dashes at 8 and 13, then at 18 and 23 (2 and 7 of the second run).
        if (digits(first, &firstLetters) != 0xDEFF || dashes(first) != 0x2100
            || digits(second, &secondLetters) != 0xFF7B || dashes(second) != 0x0084
            || (digits(last, &lastLetters) & 0xF0) != 0xF0)
            return false;
        const auto values = [](__m128i bytes, __m128i letters) {
            return _mm_add_epi8(_mm_and_si128(bytes, _mm_set1_epi8(0x0F)), _mm_and_si128(letters, _mm_set1_epi8(9)));
        };
        const auto pack = [](__m128i nibbles) {
            const __m128i even = _mm_and_si128(nibbles, _mm_set1_epi16(0x00FF));
            const __m128i odd = _mm_srli_epi16(nibbles, 8);
            const __m128i pairs = _mm_or_si128(_mm_slli_epi16(even, 4), odd);
            return quint64(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
        };
        key->high = pack(values(first, firstLetters)) ^ (quint64(nibble(text[32])) << shiftOf(8))
                    ^ (quint64(nibble(text[33])) << shiftOf(13));
        key->low = pack(values(second, secondLetters)) ^ (quint64(nibble(text[34])) << shiftOf(2))
                   ^ (quint64(nibble(text[35])) << shiftOf(7));
        return true;
    }
#endif

    // The 36 characters the key was parsed from, written to `text`.
    void format(char16_t *text) const
    {
        const auto digit = [](unsigned value) { return char16_t(value < 10 ? u'0' + value : u'A' + (value - 10)); };
        const auto at = [](quint64 half, int place) { return unsigned(half >> shiftOf(place)) & 0xFu; };
        for (int j = 0; j < 32; ++j) {
            const bool dash = j == 8 || j == 13 || j == 18 || j == 23;
            text[j] = dash ? u'-' : digit(at(j < 16 ? high : low, j % 16));
        }
        // The last four sit on the dashes' places, over a dash's 13.
        text[32] = digit(at(high, 8) ^ 0xDu);
        text[33] = digit(at(high, 13) ^ 0xDu);
        text[34] = digit(at(low, 2) ^ 0xDu);
        text[35] = digit(at(low, 7) ^ 0xDu);
    }
    QString toString() const
    {
        QString text(36, Qt::Uninitialized);
        format(reinterpret_cast<char16_t *>(text.data()));
        return text;
    }

private:
    static bool isDigit(unsigned c)
    {
        return (c - u'0') <= 9u || (c - u'A') <= 5u;
    }
    // A digit's value; a dash gives 13.
    static unsigned nibble(unsigned c)
    {
        return (c & 0xFu) + ((c - u'A') <= 5u ? 9u : 0u);
    }
    // Where the 4 bits of the digit at `place` (0 to 15) of a run sit.
    static constexpr int shiftOf(int place)
    {
        return 8 * (place / 2) + (place % 2 == 0 ? 4 : 0);
    }
};

// Objects filed by identifier, several under one identifier allowed (a
// damaged file may repeat one).  Identifiers in the form the model writes
// (a UUID: 36 characters, upper-case hexadecimal digits and four dashes) are
// filed under their 128 bits, which hash and compare without touching the
// string's characters again; any other identifier (lower-case, braced, made
// up by hand) is filed under its text.  The two forms never meet: a text is
// found exactly as it was filed, as with a string key.
template <typename T>
class VLIdentifierIndex
{
public:
    using Key = VLIdentifierKey;

    // An object filed, taken out, looked for by the identifier it holds
    // (see VLObjectIdentifier), whose key is not worked out again.
    template <typename Identifier, typename = decltype(&Identifier::text)>
    void insert(const Identifier &identifier, T *value)
    {
        Key key;
        if (identifier.key(&key))
            insert(QString(), true, key, value);
        else
            insert(*identifier.text(), false, key, value);
    }
    template <typename Identifier, typename = decltype(&Identifier::text)>
    qsizetype remove(const Identifier &identifier, T *value)
    {
        Key key;
        return identifier.key(&key) ? m_uuids.remove(key, value) : m_texts.remove(*identifier.text(), value);
    }
    template <typename Identifier, typename = decltype(&Identifier::text)>
    bool contains(const Identifier &identifier, T *value) const
    {
        Key key;
        return identifier.key(&key) ? m_uuids.contains(key, value) : m_texts.contains(*identifier.text(), value);
    }

    // A null object is not filed.
    void insert(const QString &identifier, T *value)
    {
        Key key;
        const bool parsed = value && Key::parse(identifier, &key);
        insert(identifier, parsed, key, value);
    }

    // The same for an identifier parsed already (`parsed` tells what parse
    // gave for it, `key` its key then), so that a look-ahead and the filing
    // parse it once.
    void insert(const QString &identifier, bool parsed, const Key &key, T *value)
    {
        if (!value)
            return;
        if (parsed)
            m_uuids.insert(key, value);
        else
            m_texts.insert(identifier, value);
    }

    // Takes every filing of `value` under `identifier`; how many there were.
    qsizetype remove(const QString &identifier, T *value)
    {
        Key key;
        return Key::parse(identifier, &key) ? m_uuids.remove(key, value) : m_texts.remove(identifier, value);
    }

    bool contains(const QString &identifier, T *value) const
    {
        Key key;
        return Key::parse(identifier, &key) ? m_uuids.contains(key, value) : m_texts.contains(identifier, value);
    }

    // The one object filed under `identifier`, or null; where several are,
    // null with `several` set (values() then lists them).
    T *single(const QString &identifier, bool *several) const
    {
        Key key;
        return Key::parse(identifier, &key) ? m_uuids.single(key, several) : m_texts.single(identifier, several);
    }

    // Starts bringing in the memory a look-up of `identifier` reads first,
    // so that look-ups of several identifiers wait for memory together.
    void prefetch(const QString &identifier) const
    {
        Key key;
        if (Key::parse(identifier, &key))
            m_uuids.first.prefetch(key);
    }

    // Look-ups of an identifier already parsed.
    T *single(const Key &key, bool *several) const { return m_uuids.single(key, several); }
    void prefetch(const Key &key) const { m_uuids.first.prefetch(key); }
    QList<T *> values(const Key &key) const { return m_uuids.values(key); }

    QList<T *> values(const QString &identifier) const
    {
        Key key;
        return Key::parse(identifier, &key) ? m_uuids.values(key) : m_texts.values(identifier);
    }

    qsizetype size() const { return m_uuids.size() + m_texts.size(); }
    bool isEmpty() const { return size() == 0; }

    void reserve(qsizetype count) { m_uuids.reserve(count); }
    void squeeze()
    {
        m_uuids.squeeze();
        m_texts.squeeze();
    }
    void clear()
    {
        m_uuids.clear();
        m_texts.clear();
    }

    template <typename Visit>
    void forEachValue(Visit visit) const
    {
        m_uuids.forEachValue(visit);
        m_texts.forEachValue(visit);
    }

private:
    // Asks for the cache line at `address` without waiting for it.
    static void fetchAhead(const void *address)
    {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(address)));
#else
        __builtin_prefetch(address);
#endif
    }

    // The first object under each text, in a hash.
    struct TextFirst
    {
        QHash<QString, T *> hash;
        T **lookup(const QString &key)
        {
            const auto it = hash.find(key);
            return it == hash.end() ? nullptr : &it.value();
        }
        T *const *lookup(const QString &key) const
        {
            const auto it = hash.constFind(key);
            return it == hash.cend() ? nullptr : &it.value();
        }
        void add(const QString &key, T *value) { hash.insert(key, value); }
        void erase(const QString &key) { hash.remove(key); }
        qsizetype size() const { return hash.size(); }
        void reserve(qsizetype count) { hash.reserve(count); }
        void squeeze() { hash.squeeze(); }
        void clear() { hash.clear(); }
        template <typename Visit>
        void forEachValue(Visit visit) const
        {
            for (T *value : hash)
                visit(value);
        }
    };

    // The first object under each UUID, in one flat array probed in a line:
    // key and object side by side, so that a look-up mostly reads one cache
    // line.  Up to three quarters full (any size, not only powers of two):
    // each key stands at most as far from its home slot as the keys it
    // passed stand from theirs (a key that is further from home takes the
    // place of one nearer), so that the runs stay short at that load and a
    // look-up of an absent key ends as soon as it meets a key nearer its
    // home.  An empty slot has no object.
    struct UuidFirst
    {
        struct Slot
        {
            Key key;
            T *value = nullptr;
        };
        std::vector<Slot> cells;
        qsizetype count = 0;
        size_t seed = size_t(QHashSeed::globalSeed());

        // Room for `wanted` keys two thirds full, so that a table sized for
        // what it holds (a document just read) takes an eighth more before
        // it grows: the first edits after an open do not copy it whole.
        static size_t capacityFor(size_t wanted) { return std::max<size_t>(16, wanted + wanted / 2); }
        // Grown past three quarters full.
        bool full(size_t wanted) const { return wanted * 4 > cells.size() * 3; }

        // The hash scaled to the table's size (its high bits, which the
        // mixing spreads best).
        size_t home(const Key &key) const
        {
            return size_t((static_cast<unsigned __int128>(qHash(key, seed)) * cells.size()) >> 64);
        }
        size_t next(size_t i) const { return i + 1 == cells.size() ? 0 : i + 1; }
        // How far slot `i` lies past `home`, round the end.
        size_t distance(size_t i, size_t from) const { return i >= from ? i - from : i + cells.size() - from; }

        const Slot *find(const Key &key) const
        {
            if (cells.empty())
                return nullptr;
            size_t i = home(key);
            for (size_t travelled = 0;; ++travelled, i = next(i)) {
                const Slot &slot = cells[i];
                if (!slot.value)
                    return nullptr;
                if (slot.key == key)
                    return &slot;
                // A key nearer its home than this one would be: it is not here.
                if (distance(i, home(slot.key)) < travelled)
                    return nullptr;
            }
        }
        void prefetch(const Key &key) const
        {
            if (!cells.empty())
                fetchAhead(&cells[home(key)]);
        }
        T **lookup(const Key &key)
        {
            const Slot *slot = find(key);
            return slot ? &const_cast<Slot *>(slot)->value : nullptr;
        }
        T *const *lookup(const Key &key) const
        {
            const Slot *slot = find(key);
            return slot ? &slot->value : nullptr;
        }
        // The key is not there yet; a null object is not kept.
        void add(const Key &key, T *value)
        {
            if (!value)
                return;
            if (cells.empty() || full(size_t(count) + 1))
                rehash(std::max(capacityFor(size_t(count) + 1), cells.size() * 2));
            place(key, value);
            ++count;
        }
        void place(const Key &key, T *value)
        {
            Slot carried{key, value};
            size_t i = home(key);
            for (size_t travelled = 0;; ++travelled, i = next(i)) {
                Slot &slot = cells[i];
                if (!slot.value) {
                    slot = carried;
                    return;
                }
                // The key nearer its home gives way and goes on in its stead.
                const size_t held = distance(i, home(slot.key));
                if (held < travelled) {
                    std::swap(slot, carried);
                    travelled = held;
                }
            }
        }
        void erase(const Key &key)
        {
            const Slot *found = find(key);
            if (!found)
                return;
            // The followers of the run that stand past their home move back
            // one slot each, so that no run is cut and none moves away from
            // its home.
            size_t gap = size_t(found - cells.data());
            for (size_t j = next(gap); cells[j].value && home(cells[j].key) != j; j = next(j)) {
                cells[gap] = cells[j];
                gap = j;
            }
            cells[gap] = Slot();
            --count;
        }
        void rehash(size_t capacity)
        {
            std::vector<Slot> old = std::exchange(cells, std::vector<Slot>(capacity));
            for (const Slot &slot : old)
                if (slot.value)
                    place(slot.key, slot.value);
        }
        qsizetype size() const { return count; }
        void reserve(qsizetype wanted)
        {
            const size_t capacity = capacityFor(size_t(wanted));
            if (capacity > cells.size())
                rehash(capacity);
        }
        void squeeze()
        {
            if (count == 0)
                cells = std::vector<Slot>();
            else if (const size_t capacity = capacityFor(size_t(count)); capacity < cells.size())
                rehash(capacity);
        }
        void clear()
        {
            cells = std::vector<Slot>();
            count = 0;
        }
        template <typename Visit>
        void forEachValue(Visit visit) const
        {
            for (const Slot &slot : cells)
                if (slot.value)
                    visit(slot.value);
        }
    };

    // One object per key without an allocation per entry; the rare further
    // objects under a key in a side table.
    template <typename K, typename First>
    struct Table
    {
        First first;
        QMultiHash<K, T *> more;

        void insert(const K &key, T *value)
        {
            if (first.lookup(key))
                more.insert(key, value);
            else
                first.add(key, value);
        }

        qsizetype remove(const K &key, T *value)
        {
            qsizetype removed = more.isEmpty() ? 0 : more.remove(key, value);
            T **held = first.lookup(key);
            if (held && *held == value) {
                ++removed;
                auto next = more.isEmpty() ? more.end() : more.find(key);
                if (next != more.end()) {
                    *held = next.value();
                    more.erase(next);
                } else {
                    first.erase(key);
                }
            }
            return removed;
        }

        bool contains(const K &key, T *value) const
        {
            T *const *held = first.lookup(key);
            if (!held)
                return false;
            return *held == value || (!more.isEmpty() && more.contains(key, value));
        }

        T *single(const K &key, bool *several) const
        {
            *several = false;
            T *const *held = first.lookup(key);
            if (!held)
                return nullptr;
            if (!more.isEmpty() && more.contains(key)) {
                *several = true;
                return nullptr;
            }
            return *held;
        }

        QList<T *> values(const K &key) const
        {
            QList<T *> found;
            T *const *held = first.lookup(key);
            if (!held)
                return found;
            found.append(*held);
            if (!more.isEmpty())
                found.append(more.values(key));
            return found;
        }

        qsizetype size() const { return first.size() + more.size(); }
        void reserve(qsizetype count) { first.reserve(count); }
        void squeeze()
        {
            first.squeeze();
            more.squeeze();
        }
        void clear()
        {
            first.clear();
            more.clear();
        }

        template <typename Visit>
        void forEachValue(Visit visit) const
        {
            first.forEachValue(visit);
            for (T *value : more)
                visit(value);
        }
    };

    Table<Key, UuidFirst> m_uuids;
    Table<QString, TextFirst> m_texts;
};
