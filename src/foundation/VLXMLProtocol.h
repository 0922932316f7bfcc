#pragma once

#include <QList>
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

// Two lists of shared values, element by element by the class's
// isEqual(const Class *): the same object in a place (or none in both) is
// equal, none against a value is not.
template <class Value>
bool VLValueListsAreEqual(const QList<std::shared_ptr<Value>> &a, const QList<std::shared_ptr<Value>> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) == b.at(i))
            continue;
        if (!a.at(i) || !a.at(i)->isEqual(b.at(i).get()))
            return false;
    }
    return true;
}
