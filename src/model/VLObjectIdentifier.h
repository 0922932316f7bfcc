#pragma once

#include "model/VLIdentifierIndex.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <new>
#include <utility>

// An object's identifier, held as compactly as its form allows: one in the
// form the model writes (see VLIdentifierKey) as its 128 bits, in the
// object itself, any other as its text.  The text given is always the text
// given back, character for character; a large map's topics and nodes each
// hold one, and a string of their own would cost each about a hundred bytes.
class VLObjectIdentifier
{
public:
    VLObjectIdentifier() noexcept { new (&m_text) QString(); }
    VLObjectIdentifier(const QString &text) { assign(text); }
    explicit VLObjectIdentifier(const VLIdentifierKey &key) noexcept : m_key(key), m_keyed(true) {}
    // An identifier as a file holds it, UTF-8.
    static VLObjectIdentifier fromUtf8(QByteArrayView text)
    {
        VLIdentifierKey key;
        if (VLIdentifierKey::parseUtf8(text.data(), text.size(), &key))
            return VLObjectIdentifier(key);
        return VLObjectIdentifier(QString::fromUtf8(text));
    }
    VLObjectIdentifier(const VLObjectIdentifier &other) { copyFrom(other); }
    VLObjectIdentifier(VLObjectIdentifier &&other) noexcept { moveFrom(other); }
    ~VLObjectIdentifier() { release(); }
    VLObjectIdentifier &operator=(const VLObjectIdentifier &other)
    {
        if (this != &other) {
            release();
            copyFrom(other);
        }
        return *this;
    }
    VLObjectIdentifier &operator=(VLObjectIdentifier &&other) noexcept
    {
        if (this != &other) {
            release();
            moveFrom(other);
        }
        return *this;
    }
    VLObjectIdentifier &operator=(const QString &text)
    {
        release();
        assign(text);
        return *this;
    }

    QString toString() const { return m_keyed ? m_key.toString() : m_text; }
    operator QString() const { return toString(); }

    bool isNull() const { return !m_keyed && m_text.isNull(); }
    bool isEmpty() const { return !m_keyed && m_text.isEmpty(); }
    // The key it is filed under, when it is in the model's form.
    bool key(VLIdentifierKey *key) const
    {
        if (m_keyed)
            *key = m_key;
        return m_keyed;
    }
    // The text of an identifier in any other form (null for one in the
    // model's form).
    const QString *text() const { return m_keyed ? nullptr : &m_text; }

    friend bool operator==(const VLObjectIdentifier &a, const VLObjectIdentifier &b)
    {
        if (a.m_keyed != b.m_keyed)
            return false;
        return a.m_keyed ? a.m_key == b.m_key : a.m_text == b.m_text;
    }
    friend bool operator==(const VLObjectIdentifier &a, const QString &b)
    {
        if (!a.m_keyed)
            return a.m_text == b;
        VLIdentifierKey key;
        return VLIdentifierKey::parse(b, &key) && key == a.m_key;
    }
    friend bool operator==(const QString &a, const VLObjectIdentifier &b) { return b == a; }
    friend bool operator!=(const VLObjectIdentifier &a, const VLObjectIdentifier &b) { return !(a == b); }
    friend bool operator!=(const VLObjectIdentifier &a, const QString &b) { return !(a == b); }
    friend bool operator!=(const QString &a, const VLObjectIdentifier &b) { return !(b == a); }
    // For tables keyed by identifier: one in the model's form hashes its
    // bits, any other its text (the two forms are never equal).
    friend size_t qHash(const VLObjectIdentifier &identifier, size_t seed = 0) noexcept
    {
        return identifier.m_keyed ? qHash(identifier.m_key, seed) : qHash(identifier.m_text, seed);
    }

private:
    void assign(const QString &text)
    {
        m_keyed = VLIdentifierKey::parse(text, &m_key);
        if (!m_keyed)
            new (&m_text) QString(text);
    }
    void copyFrom(const VLObjectIdentifier &other)
    {
        m_keyed = other.m_keyed;
        if (m_keyed)
            m_key = other.m_key;
        else
            new (&m_text) QString(other.m_text);
    }
    void moveFrom(VLObjectIdentifier &other) noexcept
    {
        m_keyed = other.m_keyed;
        if (m_keyed)
            m_key = other.m_key;
        else
            new (&m_text) QString(std::move(other.m_text));
    }
    void release()
    {
        if (!m_keyed)
            m_text.~QString();
    }

    union
    {
        QString m_text;
        VLIdentifierKey m_key;
    };
    bool m_keyed = false;
};
