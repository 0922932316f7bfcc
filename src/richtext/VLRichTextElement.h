#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class VLXMLElement;

// The `rich-text` element in which topic titles and notes are saved:
//
//   <rich-text xml:space="preserve">
//     <text-run …>text<br/>more text<p/></text-run>
//     <text-run><media-element resource-ref="…" width="…" height="…"/></text-run>
//     <hyperlink url="…"><text-run …>linked text</text-run></hyperlink>
//   </rich-text>
//
// Direct `text-run` children hold text nodes and the empty elements `p`
// (paragraph end), `br` (line break) and `media-element` (an embedded image
// resource); `hyperlink` elements group runs.  These helpers read and build
// the element without the formatting, which the attributed-string
// conversion handles.
namespace VLRichTextElement {

using ElementPtr = std::shared_ptr<VLXMLElement>;

// A new element `rich-text` (xml:space="preserve") with one `text-run`
// holding the text as one text node (an empty one for the empty text).  The
// text is cleaned of characters XML 1.0 cannot hold.
ElementPtr elementWithPlainText(const QString &text);

// YES when a direct `text-run` holds a non-empty text node or a `p`, `br` or
// `media-element`; runs inside `hyperlink` groups are not examined.  NO for
// null.
bool hasVisibleContent(const ElementPtr &richText);

// A deep, detached copy whose texts and attribute values hold no character
// that XML 1.0 cannot hold, its `rich-text` root marked xml:space="preserve".
// Null for null.
ElementPtr cleanedCopy(const ElementPtr &richText);
// The same cleaning done on the element itself (for one that nobody else
// holds yet, such as one just read from a file); gives it back.
ElementPtr cleanedInPlace(const ElementPtr &richText);

} // namespace VLRichTextElement
