/*
 * Turns maps of QVariants into XML and back, in three forms: items with a key and a value, child
 * elements named after the keys, and text styles held as attributes. Both item writers go through
 * freshItem and both readers through readItems, differing only in how a value's element is named
 * and which class remakes it. VLXMLValueClasses decides whether a value gets an element of its
 * own; otherwise its description is written as text and comes back as a string. The document and
 * file functions at the end build on the self-describing item form, so their element names must
 * remain class names.
 */
#include "foundation/VLDictionary.h"

#include "foundation/VLArray.h"
#include "foundation/VLXML.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QFile>
#include <QSaveFile>

VL_LOGGER(VLDictionary)

namespace VLDictionary {

// A const at namespace scope has internal linkage unless it was first declared extern, so these
// two definitions need the header's declarations above them.
const QString TextAttributePrefix = QStringLiteral("VLAttribute:");
const QString ThemedFontKey = QStringLiteral("VLAttribute:NSFont(Themed)");

namespace {

// freshItem writes these names and readItems looks for the same ones. Changing one makes documents
// already saved read as maps without entries.
const QString kItem = QStringLiteral("dictionary-item");
const QString kKey = QStringLiteral("key");
const QString kValue = QStringLiteral("value");

void logUnmade(const QString &name)
{
    VLLogError(QStringLiteral("Object could not be created from XML element: %1").arg(name));
}

// An element without text gives an empty string that is not null, so its key stays in the map with
// "" as the value.
QString textOf(const std::shared_ptr<VLXMLElement> &element)
{
    const QString text = element->stringValue();
    return text.isNull() ? QStringLiteral("") : text;
}

// One dictionary-item; `valueElement` makes the value's own element or null
// for a value written as text.
template <typename MakeElement>
std::shared_ptr<VLXMLElement> freshItem(const QString &key, const QVariant &value, MakeElement valueElement)
{
    auto item = VLXMLElement::initWithName(kItem);
    item->addChild(VLXMLElement::initWithName(kKey, key));
    auto valueHolder = VLXMLElement::initWithName(kValue);
    if (auto own = valueElement(value)) {
        valueHolder->addChild(own);
    } else {
        // With an empty description the value element stays childless. readItems then finds no
        // first child and gives back an empty string, so the entry survives the round trip.
        const QString text = VLXMLValueClasses::description(value);
        if (!text.isEmpty())
            valueHolder->setStringValue(text);
    }
    item->addChild(valueHolder);
    return item;
}

// Reads the keyed form; `classFor(element)` names the class of an element value.
template <typename ClassFor>
std::optional<QVariantMap> readItems(const std::shared_ptr<VLXMLElement> &element, ClassFor classFor)
{
    // A null element gives nullopt, while an element without items gives an empty map, so callers
    // can tell the two apart.
    if (!element)
        return std::nullopt;
    QVariantMap dictionary;
    for (const auto &item : element->elementsForName(kItem)) {
        const auto keyElement = item->firstElementForName(kKey);
        const auto valueElement = item->firstElementForName(kValue);
        if (!keyElement) {
            VLLogWarn(QStringLiteral("Skipping a %1 without a key").arg(kItem));
            continue;
        }
        // An item without a value is dropped silently, unlike one without a key, which is logged.
        if (!valueElement)
            continue;
        const QString key = textOf(keyElement);
        const auto first = valueElement->firstChild();
        // The first node alone decides the kind of value: if it is text, the whole value is read
        // as text even when an element follows it.
        if (first && first->isElement()) {
            const auto object = first->asElement();
            const auto valueClass = VLXMLValueClasses::classNamed(classFor(*object));
            const QVariant value =
                valueClass && valueClass->objectWithXMLElement ? valueClass->objectWithXMLElement(object) : QVariant();
            // An unknown class, a class without a reader and a reader that fails all end here as
            // an invalid QVariant. The log gives the element's name, not the entry's key.
            if (!value.isValid()) {
                logUnmade(object->name());
                continue;
            }
            // When two items share a key, the later one replaces the earlier.
            dictionary.insert(key, value);
            continue;
        }
        dictionary.insert(key, textOf(valueElement));
    }
    return dictionary;
}

} // namespace

// Recurses through nested maps and hands lists to VLArray::copyDeepMutable. A string list passes
// through toList, so in the copy it is a QVariantList rather than a QStringList.
QVariantMap copyDeepMutable(const QVariantMap &dictionary)
{
    QVariantMap copy;
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        const QVariant &value = it.value();
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
            copy.insert(it.key(), QVariant(VLArray::copyDeepMutable(value.toList())));
        else if (value.typeId() == QMetaType::QVariantMap)
            copy.insert(it.key(), QVariant(copyDeepMutable(value.toMap())));
        else
            copy.insert(it.key(), value);
    }
    return copy;
}

QVariant safeUnarchiveObjectWithData(const QByteArray &data)
{
    // An empty array that is not null passes this test and is logged with 0 bytes; the result is
    // the same invalid QVariant.
    if (data.isNull())
        return {};
    // Archives of the old platform's object coder name classes and selectors
    // to instantiate; nothing here decodes them.  The bytes stay with their
    // owner unchanged, so that saving writes them back as they came.
    VLLogWarn(QStringLiteral("Archived data of %1 bytes is kept as it is; its objects are not read").arg(data.size()));
    return {};
}

void safeSetObject(QVariantMap &dictionary, const QVariant &object, const QString &key)
{
    // Validity is what counts, not content: a QVariant holding an empty string is valid and is
    // stored.
    if (object.isValid())
        dictionary.insert(key, object);
    else
        dictionary.remove(key);
}

// Strings are offered to VLXMLValueClasses here like other values. The element name is the
// caller's choice and need not name a class, so reading back takes the overload with a class name.
std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QVariantMap &dictionary, const QString &containerName,
                                                   const QString &childName)
{
    auto container = VLXMLElement::initWithName(containerName);
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        container->addChild(freshItem(it.key(), it.value(), [&](const QVariant &value) {
            return VLXMLValueClasses::freshXMLElementNamed(value, childName);
        }));
    }
    return container;
}

std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QVariantMap &dictionary, const QString &containerName)
{
    auto container = VLXMLElement::initWithName(containerName);
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        container->addChild(freshItem(it.key(), it.value(), [](const QVariant &value) -> std::shared_ptr<VLXMLElement> {
            // Strings leave before the class lookup so that they are written as plain text.
            if (value.typeId() == QMetaType::QString)
                return nullptr;
            const auto valueClass = VLXMLValueClasses::classForValue(value);
            if (!valueClass)
                return nullptr;
            // The element is named after the class because the reader without a class name passes
            // that name to classNamed to find the class again.
            return valueClass->freshXMLElementNamed(value, valueClass->className);
        }));
    }
    return container;
}

std::optional<QVariantMap> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element,
                                                const QString &childrenClassName)
{
    return readItems(element, [&](const VLXMLElement &) { return childrenClassName; });
}

std::optional<QVariantMap> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    return readItems(element, [](const VLXMLElement &value) { return value.name(); });
}

// Keys become element names here, so they must be valid XML names; a key such as "line width",
// with a space, fits only the item form.
void writeToElementWithKeysAsElements(const QVariantMap &dictionary, const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return;
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        // A value with its own element is appended as a new child, even beside one of the same
        // name. Text goes into the child found or made by elementForName, so it is added to what
        // that child already holds.
        if (auto own = VLXMLValueClasses::freshXMLElementNamed(it.value(), it.key())) {
            element->addChild(own);
            continue;
        }
        VLXML::elementForName(element, it.key(), true)
            ->addChild(VLXMLNode::textWithStringValue(VLXMLValueClasses::description(it.value())));
    }
}

std::optional<QVariantMap> objectWithXMLKeyedElements(const std::shared_ptr<VLXMLElement> &element,
                                                      const QString &childrenClassName)
{
    if (!element)
        return std::nullopt;
    // Looked up once for all children. If the name is unknown, children that begin with an element
    // are logged and left out, while text children are still read.
    const auto valueClass = childrenClassName.isEmpty() ? nullptr : VLXMLValueClasses::classNamed(childrenClassName);
    QVariantMap dictionary;
    // Only elements name entries; stray text between them is no entry.
    for (const auto &child : element->childElements()) {
        const QString key = child->name();
        const auto first = child->firstChild();
        if (!childrenClassName.isEmpty() && first && first->isElement()) {
            // The class receives the child itself, not its first node, because in this form the
            // child named after the key is the value's own element. In the item form that element
            // sits one level deeper.
            const QVariant value =
                valueClass && valueClass->objectWithXMLElement ? valueClass->objectWithXMLElement(child) : QVariant();
            if (!value.isValid()) {
                logUnmade(key);
                continue;
            }
            dictionary.insert(key, value);
            continue;
        }
        dictionary.insert(key, textOf(child));
    }
    return dictionary;
}

QString xmlString(const QVariantMap &dictionary)
{
    const auto document =
        VLXMLDocument::initWithRootElement(freshXMLElementNamed(dictionary, QStringLiteral("element")));
    if (!document)
        return {};
    document->setVersion(QStringLiteral("1.0"));
    document->setCharacterEncoding(QStringLiteral("utf-8"));
    return document->XMLString(VLXMLNodePrettyPrint);
}

bool writeToXMLFile(const QVariantMap &dictionary, const QString &path)
{
    // The text is made before the file is opened, so a failure here leaves an existing file
    // untouched.
    const QString text = xmlString(dictionary);
    if (text.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = text.toUtf8();
    // The comparison needs the encoded bytes, since write counts bytes: "é" is one character but
    // two bytes in UTF-8.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so until then
    // the old content stays in place.
    return file.commit();
}

std::optional<QVariantMap> dictionaryWithXMLString(const QString &text)
{
    VLError error;
    const auto document = VLXMLDocument::initWithXMLString(text, VLXMLDocumentTidyXML, &error);
    if (!document || !document->rootElement())
        return std::nullopt;
    // A root without items gives an empty map; nullopt means that there was no document or no
    // root.
    return objectWithXMLElement(document->rootElement());
}

std::optional<QVariantMap> dictionaryWithContentsOfXMLFile(const QString &path)
{
    VLError error;
    const auto document = VLXMLDocument::initWithContentsOfFile(path, VLXMLDocumentTidyXML, &error);
    if (!document || !document->rootElement())
        return std::nullopt;
    return objectWithXMLElement(document->rootElement());
}

void writeTextStyleDictionaryToElement(const QVariantMap &dictionary, const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return;
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        if (!it.key().startsWith(TextAttributePrefix))
            continue;
        // The font key starts with the prefix too, so it must be caught before the attribute line
        // below, which would otherwise write it as an attribute named "NSFont(Themed)".
        if (it.key() == ThemedFontKey) {
            if (auto font = VLXMLValueClasses::freshXMLElementNamed(it.value(), QStringLiteral("font")))
                element->addChild(font);
            else
                VLLogError(QStringLiteral("The text style's font %1 cannot be saved")
                               .arg(VLXMLValueClasses::description(it.value())));
            continue;
        }
        // Cuts the 12 characters of the prefix: "VLAttribute:kern" is written as the attribute
        // "kern".
        element->setAttribute(it.key().mid(TextAttributePrefix.size()), VLXMLValueClasses::description(it.value()));
    }
}

std::optional<QVariantMap> textDictionaryFromBaseElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return std::nullopt;
    QVariantMap dictionary;
    // Each attribute of the element becomes an entry, with no check that it belongs to a text
    // style.
    for (const VLXMLAttribute &attribute : element->attributes())
        dictionary.insert(TextAttributePrefix + attribute.name, attribute.value);
    const auto fonts = element->elementsForName(u"font");
    if (!fonts.empty()) {
        const auto fontClass = VLXMLValueClasses::classNamed(QStringLiteral("VLThemedFont"));
        // With several fonts, the last one that can be made wins, since each success overwrites
        // the same key.
        for (const auto &font : fonts) {
            const QVariant value =
                fontClass && fontClass->objectWithXMLElement ? fontClass->objectWithXMLElement(font) : QVariant();
            if (value.isValid())
                dictionary.insert(ThemedFontKey, value);
            else
                logUnmade(font->name());
        }
    }
    // An element whose only content is a font that cannot be made also ends here and gives
    // nullopt.
    if (dictionary.isEmpty())
        return std::nullopt;
    return dictionary;
}

} // namespace VLDictionary
