#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class VLXMLElement;

// Helpers on keyed values (QVariantMap): deep copies, safe setting, the XML
// forms of keyed values, and text styles.
namespace VLDictionary {

// Every nested list and map copied in turn; other values kept as they are.
QVariantMap copyDeepMutable(const QVariantMap &dictionary);

// Archived objects of the old platform's sequential coder (such as the
// header and footer fonts in saved print settings) are never decoded: a
// coder that makes the classes a file names is unsafe, and nothing here can
// read that format.  Gives a null QVariant for every input (logged for data
// that is not null); the caller keeps the bytes opaque and unchanged.
QVariant safeUnarchiveObjectWithData(const QByteArray &data);

// Sets the value, or removes the key for a null value.
void safeSetObject(QVariantMap &dictionary, const QVariant &object, const QString &key);

// Keyed form: a container with one "dictionary-item" per entry, in key
// order, each with a child "key" (the key) and a child "value" holding the
// value's own element named `childName` when the value saves itself, else the
// value's description as text.
std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QVariantMap &dictionary, const QString &containerName,
                                                   const QString &childName);
// Self-describing: a string value as text, any other value that saves itself
// as an element named after its class, so that objectWithXMLElement makes it
// again.
std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QVariantMap &dictionary, const QString &containerName);
// Reads the keyed form, making element values with the named class; null for
// a null element.  Entries that cannot be made are logged and left out.
std::optional<QVariantMap> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element,
                                                const QString &childrenClassName);
// Reads the keyed form, making element values by the class their element
// names.
std::optional<QVariantMap> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);

// Each entry as a child element named after its key: a value that saves
// itself appends its own element under that name, any other value adds its
// description as text to the child of that name (made when absent).
void writeToElementWithKeysAsElements(const QVariantMap &dictionary, const std::shared_ptr<VLXMLElement> &element);
// Reads that form: each child element's name is a key; with a class name and
// a child whose first node is an element, the value is what the class makes
// of the child, otherwise the child's text.
std::optional<QVariantMap> objectWithXMLKeyedElements(const std::shared_ptr<VLXMLElement> &element,
                                                      const QString &childrenClassName = QString());

// A pretty-printed XML document (version 1.0, encoding utf-8) whose root,
// "element", is the self-describing form; null when it cannot be made.
QString xmlString(const QVariantMap &dictionary);
// Writes xmlString atomically in UTF-8; false when there is nothing to write
// or the write fails.
bool writeToXMLFile(const QVariantMap &dictionary, const QString &path);
// The self-describing reading of a document's root, parsed with repair of
// malformed markup; null when the text does not parse.
std::optional<QVariantMap> dictionaryWithXMLString(const QString &text);
std::optional<QVariantMap> dictionaryWithContentsOfXMLFile(const QString &path);

// Text styles: "VLAttribute:" keys as attributes of the element (the part
// behind the prefix is the attribute's name) and the themed font under
// "VLAttribute:NSFont(Themed)" as a child "font".
extern const QString TextAttributePrefix; // "VLAttribute:"
extern const QString ThemedFontKey;       // "VLAttribute:NSFont(Themed)"
void writeTextStyleDictionaryToElement(const QVariantMap &dictionary, const std::shared_ptr<VLXMLElement> &element);
// Null for a null element and for one that gives no entry.
std::optional<QVariantMap> textDictionaryFromBaseElement(const std::shared_ptr<VLXMLElement> &element);

} // namespace VLDictionary
