#pragma once

#include <QString>

#include <memory>

class VLXMLElement;

// The contract of every value saved as one element of its own.  A class that
// adopts it also offers a static
//     std::shared_ptr<Class> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &)
// (null when the element does not describe one) and is entered in
// VLXMLValueClasses, so that collections can write it and files can name it.
class VLXMLProtocol
{
public:
    virtual ~VLXMLProtocol() = default;

    // A new element with the given name, attached to no tree, that holds the
    // value.
    virtual std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const = 0;
};
