#pragma once

#include <memory>

// Fields that few objects of a kind ever set, kept apart from the object and
// made when first written: until then they read as their defaults and cost
// the object one pointer.  Nearly every topic of a large map has none of
// them, and the empty fields would cost each one a hundred bytes or more.
template <class Fields>
class VLSeldomSet
{
public:
    // The fields, or their defaults when none was ever written.
    const Fields &read() const { return m_fields ? *m_fields : defaults(); }
    // The fields to write, made now if need be.
    Fields &write()
    {
        if (!m_fields)
            m_fields = std::make_unique<Fields>();
        return *m_fields;
    }
    // The fields when they were made, else null (nothing is made).
    Fields *made() const { return m_fields.get(); }
    bool isMade() const { return m_fields != nullptr; }
    // Lets go of the fields, which then read as their defaults again.
    void release() { m_fields.reset(); }

private:
    static const Fields &defaults()
    {
        static const Fields none;
        return none;
    }

    std::unique_ptr<Fields> m_fields;
};
