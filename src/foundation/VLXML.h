#pragma once

#include <QString>

#include <memory>

class VLUserDefaults;
class VLXMLElement;
class VLXMLNode;

// User-defaults key of the screenwriter's dictionary from section identifier
// ("Scene Heading", "Dialogue", ...) to whether that section is written in
// upper case.  Registered by the screenwriter; read here.
extern const QString SWForceUppercasePreferenceKey;

// The element helpers every saved object reads and writes its element with.
// A null element is "no element": lookups on it give null, getters 0, and
// setters do nothing.
namespace VLXML {

using ElementPtr = std::shared_ptr<VLXMLElement>;

// Lookup and creation.
// The first child element with the name.  Several such children log a
// warning and the first is used; with none, `createNew` appends an empty one.
// An empty name finds and makes nothing.
ElementPtr elementForName(const ElementPtr &element, const QString &name, bool createNew = false);
// The components of the path, split at "/" and taken as they stand, resolved
// one after another with elementForName (so an empty component gives null).
ElementPtr elementForPath(const ElementPtr &element, const QString &path, bool createNew = false);
// The first node the XPath expression selects from the element; null when it
// selects none or does not evaluate.  Attribute nodes are never given.
std::shared_ptr<VLXMLNode> nodeForXPath(const ElementPtr &element, const QString &xpath);

// Child replacement.
// Removes every child element named like `child`, then appends `child`.
void addChild(const ElementPtr &element, const ElementPtr &child, bool replaceExisting = true);
// Removes the first child element named `name`; a non-null `child` then goes
// last into the child element of that name, made when none is left (so the
// stored form is a wrapper named `name` around `child`).
void setElement(const ElementPtr &element, const ElementPtr &child, const QString &name);
// Sets the text of the child element `name`, made when absent; a null string
// removes the first such child instead.
void setString(const ElementPtr &element, const QString &string, const QString &name);

// Typed child values; each setter makes the child when absent and replaces
// its content with one text node.
void setInt(const ElementPtr &element, int value, const QString &name);     // "%d"
void setFloat(const ElementPtr &element, float value, const QString &name); // "%f"
void setBool(const ElementPtr &element, bool value, const QString &name);   // "True"/"False"

// The element's own text as a value.
int intValue(const ElementPtr &element);     // saturates at the 32-bit limits; 0 without digits
float floatValue(const ElementPtr &element); // 0 when no number starts the text
bool boolValue(const ElementPtr &element);   // YES/TRUE, NO/FALSE in any case, else intValue == 1

// The text or value of the element at the path (never made); null, 0, 0.0
// and false when it is missing, null also for an empty text.
QString stringForPath(const ElementPtr &element, const QString &path);
int intForPath(const ElementPtr &element, const QString &path);
float floatForPath(const ElementPtr &element, const QString &path);
bool boolForPath(const ElementPtr &element, const QString &path);

// Plain text.
// The text of a rich-text element: its text runs (also those inside
// hyperlinks) with a line feed for each paragraph end, U+2028 for each line
// break and a space for each embedded image.  Null for a null element.
QString extractStringFromRichTextElement(const ElementPtr &richText);
// The text of a screenplay fragment: each paragraph's text, upper-cased when
// the user's defaults force its section to upper case, and a U+2029 after
// each.  Null for a null element or one without paragraphs.
QString extractStringFromScreenwriterScriptElement(const ElementPtr &script);
QString extractStringFromScreenwriterScriptElement(const ElementPtr &script, const VLUserDefaults &defaults);

// The section identifier ("Scene Heading", "Character", ...) of a paragraph
// type ("scene", "character-name", ...); "general" for any other type.
QString screenwriterSectionKeyForType(const QString &type);

} // namespace VLXML
