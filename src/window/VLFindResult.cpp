/*
 * Turns the ranges where a string occurs in a topic's text into stored results, and later checks
 * and rewrites the places they point to. Each result holds a copy of the searched text and weak
 * references to the model. As the model can change after a search, a caller needs topicNodeExists
 * and stillMatches before replaceInModelWithString, which makes neither check itself. A
 * replacement does not adjust other results from the same text, so their ranges can go stale.
 */
#include "window/VLFindResult.h"

#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "richtext/VLTextStorage.h"
#include "window/VLFindMatcher.h"

#include <QFont>
#include <QGuiApplication>

QColor VLFindResult::matchHighlightColor()
{
    return QColor(0xF6, 0xEC, 0x39, 0x77);
}

VLFindResult::Ptr VLFindResult::findResultWithTopicNode(VLDTopicNode *node, const QString &haystack,
                                                        const VLRange &range, int component, int occurrence)
{
    auto result = std::make_shared<VLFindResult>();
    if (node) {
        // The node must already be owned by a shared_ptr; shared_from_this throws otherwise.
        result->m_topicNode = std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());
        if (const auto map = node->derivedMap()) {
            result->m_map = map;
            result->m_document = map->document();
        }
    }
    result->m_inComponent = component;
    result->m_haystackString = haystack;
    result->m_foundRange = range;
    result->m_findNumber = occurrence;

    // Each line break becomes exactly one space, so the range still fits: in "ab\ncd" a match at 3
    // stays at 3.
    QString shown = haystack;
    for (QChar &c : shown) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char(' ');
    }
    VLAttributedString text(shown);
    QFont font = QGuiApplication::font();
    font.setPointSizeF(14);
    text.addAttribute(VLTextAttribute::Font, font, text.fullRange());
    // A range outside the text only loses its highlight; the result is still made.
    if (range.location >= 0 && range.end() <= text.length())
        text.addAttribute(VLTextAttribute::BackgroundColor, matchHighlightColor(), range);
    result->m_processedResultString = text;
    return result;
}

QList<VLFindResult::Ptr> VLFindResult::findNeedle(const QString &needle, const QString &haystack, VLDTopicNode *node,
                                                  int component, const VLFindOptions &options)
{
    QList<Ptr> results;
    const QList<VLRange> ranges = VLFindMatcher::matchRanges(needle, haystack, options);
    results.reserve(ranges.size());
    for (int i = 0; i < ranges.size(); ++i)
        results.append(findResultWithTopicNode(node, haystack, ranges.at(i), component, i));
    return results;
}

QString VLFindResult::plainTextOfComponent(const VLDTopicNode *node, int component)
{
    const auto topic = node ? node->topic() : nullptr;
    if (!topic)
        return QString();
    switch (component) {
    case TitleComponent:
        return topic->plainTextTitle();
    case NotesComponent:
        return topic->plainTextTopicNotes();
    case ScreenplayComponent:
        return topic->plainTextScreenwriterScript();
    default:
        return QString();
    }
}

bool VLFindResult::topicNodeExists() const
{
    // The locked pointers keep node and map alive during the check; the document is not kept
    // alive, but its guarded pointer reads null once it is deleted.
    const auto node = m_topicNode.lock();
    const auto map = m_map.lock();
    VLDDocument *document = m_document.data();
    if (!node || !map || !document)
        return false;
    const VLDocumentController *controller = VLDocumentController::sharedDocumentController();
    if (!controller)
        return false;
    bool open = false;
    for (const auto &persistent : controller->documents()) {
        if (persistent && persistent->vellumarDocument() == document && !persistent->userIsClosingDocument())
            open = true;
    }
    if (!open || !document->maps().contains(map))
        return false;
    // In the tree when its ancestors lead to the map's root.
    const auto root = map->rootTopicNode();
    // The walk starts at the node itself, so the root counts as in the tree. A node in a detached
    // branch runs out of parents and gives false.
    for (auto at = node; at; at = at->parent()) {
        if (at == root)
            return true;
    }
    return false;
}

bool VLFindResult::stillMatches() const
{
    const auto node = m_topicNode.lock();
    const QString current = plainTextOfComponent(node.get(), m_inComponent);
    // Checked first so that mid() cannot return a shortened piece. A node that has gone gives an
    // empty text, which fails here for any range ending past 0.
    if (m_foundRange.location < 0 || current.size() < m_foundRange.end())
        return false;
    return QStringView(current).mid(m_foundRange.location, m_foundRange.length)
           == QStringView(m_haystackString).mid(m_foundRange.location, m_foundRange.length);
}

bool VLFindResult::replaceInModelWithString(const QString &replacement) const
{
    const auto node = m_topicNode.lock();
    const auto topic = node ? node->topic() : nullptr;
    if (!topic || (m_inComponent != TitleComponent && m_inComponent != NotesComponent))
        return false;
    const bool notes = m_inComponent == NotesComponent;
    // The edit happens in a temporary storage, which gets its node, colours, fonts and base
    // attributes before the rich text is read in. A title whose node has no view is read without
    // base attributes.
    VLTextStorage storage;
    storage.setTopicNode(node);
    storage.setColorSet(VLTextStorage::derivedColorSetForNode(node.get()));
    storage.setFontSet(VLTextStorage::derivedFontSetForNode(node.get()));
    if (notes) {
        storage.setBaseAttributes(VLTextStorage::derivedNotesTextStyleDictionaryForNode(node.get()));
    } else if (const auto view = node->view()) {
        storage.setBaseAttributes(view->topicTextStyleDictionary());
    }
    storage.regenerateFromXMLElement(notes ? topic->notesRichTextElement() : topic->richTextElement(),
                                     QColor(Qt::white), 0.0);
    storage.replaceCharacters(m_foundRange, replacement);
    const auto element = storage.convertToXMLElement();
    // Comes before the setters, so the storage has stopped observing when they change the topic.
    storage.stopObserving();
    if (notes)
        topic->setNotesRichTextElement(element);
    else
        topic->setRichTextElement(element);
    return true;
}
