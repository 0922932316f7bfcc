/*
 * Reads and writes typed values as child elements, and flattens rich text and screenplay fragments
 * into plain text. The number and flag setters format their value and hand it to setString, which
 * finds or makes the child through elementForName. The path getters resolve the element with
 * elementForPath and then convert its text. A missing element travels through these steps as a
 * null pointer and comes out as null, zero or false. The extractors walk the children in order and
 * append to one string.
 */
#include "foundation/VLXML.h"

#include "foundation/VLNumber.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"

#include <charconv>

VL_LOGGER(VLXML)

const QString SWForceUppercasePreferenceKey = QStringLiteral("SWForceUppercasePreferenceKey");

namespace VLXML {

namespace {

// Reads a preference flag that may be stored as text, a bool or a number; a number counts when it
// is not zero, and a value of another type counts as false.
bool truthy(const QVariant &value)
{
    if (!value.isValid())
        return false;
    if (value.typeId() == QMetaType::QString)
        return VLNumber::boolValue(value.toString());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return VLNumber::isNumber(value) && value.toDouble() != 0.0;
}

void appendRunText(QString &text, const VLXMLElement &run)
{
    // In this switch, continue marks a node as handled, while break leads to the error log below,
    // after which the node is dropped. Text "One", an element p and text "Two" give "One", a line
    // feed and "Two".
    for (const auto &node : run.children()) {
        switch (node->kind()) {
        case VLXMLNode::TextKind:
            text.append(node->stringValue());
            continue;
        case VLXMLNode::ElementKind: {
            const QString name = node->name();
            if (name == u"p") {
                text.append(u'\n');
                continue;
            }
            if (name == u"br") {
                text.append(QChar(QChar::LineSeparator));
                continue;
            }
            if (name == u"media-element") {
                text.append(u' ');
                continue;
            }
            break;
        }
        default:
            break;
        }
        VLLogError(QStringLiteral("Unrecognized tag: %1 withValue: %2").arg(node->name(), node->stringValue()));
    }
}

} // namespace

ElementPtr elementForName(const ElementPtr &element, const QString &name, bool createNew)
{
    // An element without a name cannot be written: never look for or make one.
    if (!element || name.isEmpty())
        return nullptr;
    bool more = false;
    ElementPtr child = element->firstElementForName(name, &more);
    if (more)
        VLLogWarn(QStringLiteral("Warning: element %1 has multiple children with name %2, the first "
                                 "will be used")
                      .arg(element->name(), name));
    // The new child goes after the existing children.
    if (!child && createNew) {
        child = VLXMLElement::initWithName(name);
        element->addChild(child);
    }
    return child;
}

ElementPtr elementForPath(const ElementPtr &element, const QString &path, bool createNew)
{
    ElementPtr current = element;
    // Each component is looked up inside the element found for the one before, so "a/b" finds b
    // within a. An empty path splits into one empty component and gives null, not the starting
    // element. With createNew, elements made for earlier components stay even if a later one
    // fails.
    for (const QString &component : path.split(u'/')) {
        current = elementForName(current, component, createNew);
        if (!current)
            return nullptr;
    }
    return current;
}

std::shared_ptr<VLXMLNode> nodeForXPath(const ElementPtr &element, const QString &xpath)
{
    if (!element)
        return nullptr;
    VLError error;
    // The error is not passed on: callers see the same null for a failed expression as for one
    // that selects nothing.
    const auto nodes = element->nodesForXPath(xpath, &error);
    return nodes.empty() ? nullptr : nodes.front();
}

void addChild(const ElementPtr &element, const ElementPtr &child, bool replaceExisting)
{
    Q_UNUSED(replaceExisting) // existing children of that name always go
    if (!element || !child)
        return;
    const QString name = child->name();
    // Each detach removes the current first match, so the loop ends when no child of that name is
    // left. If the child is already in this element, it is detached too and then appended at the
    // end.
    while (const ElementPtr existing = element->firstElementForName(name))
        existing->detach();
    element->addChild(child);
}

void setElement(const ElementPtr &element, const ElementPtr &child, const QString &name)
{
    if (!element)
        return;
    // Only the first match is removed. If another child of that name remains, it becomes the
    // wrapper below and keeps its content beside the new child.
    if (const ElementPtr existing = element->firstElementForName(name))
        existing->detach();
    if (!child)
        return;
    if (const ElementPtr wrapper = elementForName(element, name, true))
        wrapper->addChild(child);
}

void setString(const ElementPtr &element, const QString &string, const QString &name)
{
    if (!element)
        return;
    // Null and empty differ here: null removes the child, while an empty string keeps it with
    // empty text.
    if (string.isNull()) {
        if (const ElementPtr existing = element->firstElementForName(name))
            existing->detach();
        return;
    }
    // An empty name gives no child even when asked to create one, hence the check.
    if (const ElementPtr child = elementForName(element, name, true))
        child->setStringValue(string);
}

void setInt(const ElementPtr &element, int value, const QString &name)
{
    setString(element, QString::number(value), name);
}

void setFloat(const ElementPtr &element, float value, const QString &name)
{
    char buffer[400];
    // to_chars ignores the locale, so the decimal separator is a point everywhere: 0.5 becomes
    // "0.500000". It writes no terminating zero, so the length comes from result.ptr. The buffer
    // has ample room, as the largest float has 39 digits before the point.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 6);
    setString(element, QString::fromLatin1(buffer, result.ptr - buffer), name);
}

void setBool(const ElementPtr &element, bool value, const QString &name)
{
    setString(element, VLNumber::booleanStringValue(value), name);
}

int intValue(const ElementPtr &element)
{
    return element ? VLNumber::intValue(element->stringValue()) : 0;
}

float floatValue(const ElementPtr &element)
{
    return element ? VLNumber::floatValue(element->stringValue()) : 0.0f;
}

bool boolValue(const ElementPtr &element)
{
    if (!element)
        return false;
    // Upper-casing makes the words match in any case. Other text must read as exactly 1: "1" gives
    // true, "2" gives false, unlike in truthy, where any nonzero number counts.
    const QString text = element->stringValue().toUpper();
    if (text == u"YES" || text == u"TRUE")
        return true;
    if (text == u"NO" || text == u"FALSE")
        return false;
    return VLNumber::intValue(text) == 1;
}

QString stringForPath(const ElementPtr &element, const QString &path)
{
    const ElementPtr found = elementForPath(element, path, false);
    if (!found)
        return {};
    const QString text = found->stringValue();
    return text.isEmpty() ? QString() : text;
}

int intForPath(const ElementPtr &element, const QString &path)
{
    return intValue(elementForPath(element, path, false));
}

float floatForPath(const ElementPtr &element, const QString &path)
{
    return floatValue(elementForPath(element, path, false));
}

bool boolForPath(const ElementPtr &element, const QString &path)
{
    return boolValue(elementForPath(element, path, false));
}

QString extractStringFromRichTextElement(const ElementPtr &richText)
{
    if (!richText)
        return {};
    // Starts empty but not null, so that an element without runs can be told from a missing
    // element.
    QString text = QStringLiteral("");
    for (const ElementPtr &child : richText->childElements()) {
        const QString name = child->name();
        if (name == u"text-run") {
            appendRunText(text, *child);
        } else if (name == u"hyperlink") {
            // Only runs directly inside the hyperlink are read. Children of the rich text with
            // other names are skipped without a log entry.
            for (const ElementPtr &run : child->elementsForName(u"text-run"))
                appendRunText(text, *run);
        }
    }
    return text;
}

QString screenwriterSectionKeyForType(const QString &type)
{
    // The values are keys of the preference dictionary and must match its spelling exactly, or the
    // upper-case setting for that section is not found.
    static const QHash<QString, QString> identifiers = {
        {QStringLiteral("scene"), QStringLiteral("Scene Heading")},
        {QStringLiteral("character-name"), QStringLiteral("Character")},
        {QStringLiteral("dialogue"), QStringLiteral("Dialogue")},
        {QStringLiteral("parenthetical"), QStringLiteral("Parenthetical")},
        {QStringLiteral("action"), QStringLiteral("Action")},
        {QStringLiteral("shot"), QStringLiteral("Shot")},
        {QStringLiteral("transition"), QStringLiteral("Transition")},
    };
    return identifiers.value(type, QStringLiteral("general"));
}

QString extractStringFromScreenwriterScriptElement(const ElementPtr &script)
{
    return extractStringFromScreenwriterScriptElement(script, VLUserDefaults::standardUserDefaults());
}

QString extractStringFromScreenwriterScriptElement(const ElementPtr &script, const VLUserDefaults &defaults)
{
    if (!script)
        return {};
    const auto paragraphs = script->elementsForName(u"screenwriter-element");
    if (paragraphs.empty())
        return {};
    QString text = QStringLiteral("");
    for (const ElementPtr &paragraph : paragraphs) {
        // A paragraph without a type gets the key "general", so that entry of the dictionary
        // decides its case.
        const ElementPtr type = elementForName(paragraph, QStringLiteral("type"));
        const QString key = screenwriterSectionKeyForType(type ? type->stringValue() : QString());
        // Read afresh for each paragraph: the preference pane may change it.
        const bool forced = truthy(defaults.dictionaryForKey(SWForceUppercasePreferenceKey).value(key));
        // A paragraph without text contributes only its separator.
        if (const ElementPtr string = elementForName(paragraph, QStringLiteral("string")))
            text.append(forced ? string->stringValue().toUpper() : string->stringValue());
        // The last paragraph gets a separator too, so two paragraphs give two. With "Action"
        // forced, an action paragraph "He runs" adds "HE RUNS" and U+2029.
        text.append(QChar(QChar::ParagraphSeparator));
    }
    return text;
}

} // namespace VLXML
