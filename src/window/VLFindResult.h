#pragma once

#include "model/VLDDocument.h"
#include "platform/VLAttributedString.h"

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>

#include <memory>

class VLDMap;
class VLDTopicNode;
struct VLFindOptions;

// One match of a find string in a topic's title, notes or screenplay
// fragment, made by the find panel and by the window's Find Next and Find
// Previous.  It does not keep its document, map or node alive: stored
// results outlive edits and closed windows, so `topicNodeExists` is asked
// before a stored result is used, and a result whose text changed at its
// range (`stillMatches`) is neither shown nor replaced.  Main thread only.
class VLFindResult
{
public:
    using Ptr = std::shared_ptr<VLFindResult>;

    // The components of a topic that are searched.
    enum Component { TitleComponent = 0, NotesComponent = 1, ScreenplayComponent = 2 };
    // The background of the match in the results list ("#77F6EC39").
    static QColor matchHighlightColor();

    // The node, its map and that map's document model, the haystack, range,
    // component and number; the text for the results list is made at once.
    static Ptr findResultWithTopicNode(VLDTopicNode *node, const QString &haystack, const VLRange &range, int component,
                                       int occurrence);
    // The accepted matches of the needle in the haystack, in haystack order.
    static QList<Ptr> findNeedle(const QString &needle, const QString &haystack, VLDTopicNode *node, int component,
                                 const VLFindOptions &options);
    // The component's plain text as it stands now (empty for a node without
    // a topic).
    static QString plainTextOfComponent(const VLDTopicNode *node, int component);

    // YES only while the document model belongs to an open document that is
    // not closing, the map is one of its maps and the node is in the map's
    // tree.  Nothing is reached through a pointer that may have gone.
    bool topicNodeExists() const;
    // Whether the component's current text still holds, at the found range,
    // the characters of the searched haystack.
    bool stillMatches() const;
    // Replaces the found range of the title or notes in the model, through a
    // text storage so the new characters take the formatting of the first
    // one they replace; the model's setter registers the undo step.  False
    // for a screenplay match or a node without a topic.
    bool replaceInModelWithString(const QString &replacement) const;

    VLDDocument *document() const { return m_document.data(); }
    std::shared_ptr<VLDMap> map() const { return m_map.lock(); }
    std::shared_ptr<VLDTopicNode> topicNode() const { return m_topicNode.lock(); }
    int inComponent() const { return m_inComponent; }
    // The haystack with newlines as spaces, the match on the highlight colour.
    const VLAttributedString &processedResultString() const { return m_processedResultString; }
    const QString &haystackString() const { return m_haystackString; }
    VLRange foundRange() const { return m_foundRange; }
    int findNumber() const { return m_findNumber; }

private:
    QPointer<VLDDocument> m_document;
    std::weak_ptr<VLDMap> m_map;
    std::weak_ptr<VLDTopicNode> m_topicNode;
    int m_inComponent = TitleComponent;
    VLAttributedString m_processedResultString;
    QString m_haystackString;
    VLRange m_foundRange;
    int m_findNumber = 0;
};

Q_DECLARE_METATYPE(VLFindResult::Ptr)
