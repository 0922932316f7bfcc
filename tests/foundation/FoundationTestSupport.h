#pragma once

#include "platform/VLError.h"
#include "platform/VLXMLElement.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <ostream>

#include <gtest/gtest.h>

// Readable Qt values in GoogleTest failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QVariant &value, std::ostream *os)
{
    *os << "QVariant(" << value.typeName() << ", " << value.toString().toStdString() << ')';
}

namespace foundationtest {

inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The element of an XML text; a failed expectation when it does not parse.
inline std::shared_ptr<VLXMLElement> parse(const char *xml)
{
    VLError error;
    auto element = VLXMLElement::initWithXMLString(s(xml), VLXMLNodeOptionsNone, &error);
    EXPECT_TRUE(element) << xml;
    return element;
}

} // namespace foundationtest
