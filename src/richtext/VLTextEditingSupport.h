#pragma once

#include "platform/VLAttributedString.h"

#include <QString>
#include <QVariantMap>

class QMimeData;

// Pasteboard types of the program's own.
// Marker without data added by the text editors' copy: the text came from
// inside the application.
extern const QString VellumarInternalCopy;
// A copied map and a copied topic tree: pasting them into a text editor
// hands them to the document window instead.
extern const QString VLMindMapPboardType;
extern const QString VLTopicNodeTreePboardType;

// Posted with the document model when Escape is pressed in a text editor
// during a presentation; the presentation ends.
extern const QString VLEndPresentation;
// Posted by a text editor on modifier-key changes; user info
// "modifierFlags" (int, Qt::KeyboardModifiers) and "key" (int).
extern const QString VLNoteFlagsChanged;
// Posted with the edited topic's node by the in-canvas editor after a change
// (and when its text has become empty): the topic's text part measures the
// text again.
extern const QString VLTextSizeNeedsRecalculationNotification; // "TextSizeNeedsRecalculation"
// Posted with the editor after its selection changed by a command.
extern const QString NSTextViewDidChangeSelectionNotification;

// The editing behaviour the text editors share, as functions over
// attributed text so that each editor applies it in one edit.
namespace VLTextEditingSupport {

// The largest markup a paste reads (bytes); larger markup is pasted as its
// plain text.
inline constexpr qsizetype MaximumPastedMarkupSize = 4 * 1024 * 1024;

// Whether XML 1.0 can hold the character (U+0009, U+000A, U+000D,
// U+0020–U+D7FF, U+E000–U+FFFD and, as surrogate pairs, U+10000–U+10FFFF).
bool isXMLCharacter(char32_t c);
// Removes every character XML cannot hold (lone surrogates too); answers
// how many UTF-16 units went.
int removeCharactersXMLCannotHold(VLAttributedString &text);
QString stringWithoutCharactersXMLCannotHold(const QString &text);

// Paragraph styles with a head, first-line or tail indent above 0 get all
// three set to 0.
void removeParagraphIndents(VLAttributedString &text);

// The link runs of the range get the link as a URL (a link held as text is
// read with percent escapes added), the tooltip "%@ (Command+Click to
// open)" and the pointing hand; links from other programs (`internal`
// false) also get the Automatic themed colour, blue and a single underline.
void styleLinks(VLAttributedString &text, const VLRange &range, bool internal);

// The text a paste inserts: the program's own or another program's markup
// (read without network, external files or entities, at most
// MaximumPastedMarkupSize bytes; tables and lists become plain paragraphs
// and images that came by reference are dropped), else the plain text in
// `typingAttributes`, else an image as an inline attachment.  Empty when
// the data holds none of these.
VLAttributedString attributedStringFromMimeData(const QMimeData &data, const QVariantMap &typingAttributes);
// Whether the data holds something a paste reads.
bool canReadMimeData(const QMimeData &data);
// Whether the data offers an image and no text or markup.
bool offersOnlyImage(const QMimeData &data);

// Shift, Control, Alt, Meta and the like: keys that only change the flags.
bool isModifierKey(int key);

// "%@ (Command+Click to open)" with the URL's text without percent escapes.
QString linkToolTip(const QUrl &url);

// The user's text preferences ("TextCheckSpellingWhileTyping" …).
struct TextConfiguration
{
    bool continuousSpellChecking = false;
    bool grammarChecking = false;
    bool automaticSpellingCorrection = false;
    bool smartInsertDelete = false;
    bool automaticQuoteSubstitution = false;
    bool automaticDashSubstitution = false;
    bool automaticLinkDetection = false;
    bool automaticDataDetection = false;
    bool automaticTextReplacement = false;
};
TextConfiguration readTextConfiguration();

} // namespace VLTextEditingSupport
