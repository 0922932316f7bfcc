#pragma once

#include "platform/VLAttributedString.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QTextBlock;
class QTextEdit;
class VLDTopicNode;
class VLXMLElement;

// The screenplay of a map as one editable script: the fragments kept by the
// map's topics, paragraph by paragraph, each paragraph in one section (scene
// heading, action, character name, ...).  The view shows either the current
// topic's fragment alone or the fragments of every topic of the map in script
// order.  A topic's text reaches its topic only through `writeXMLToTopic`,
// whose setter registers the undo step.
//
// Each paragraph the view reads carries its section and the identifier of
// the topic it belongs to as block properties; a paragraph started by the
// user carries neither and continues the one before it.  A topic's stretch
// is the run of paragraphs that belong to it.  Nodes are held weakly: a topic
// that left its map is simply no longer found.  Main thread only.
class SWScreenWriterView : public QWidget
{
    Q_OBJECT

public:
    // Section identifiers, in the order of every section list.
    static const QString SceneSectionIdentifier;         // "Scene Heading"
    static const QString ActionSectionIdentifier;        // "Action"
    static const QString CharacterSectionIdentifier;     // "Character"
    static const QString ParentheticalSectionIdentifier; // "Parenthetical"
    static const QString DialogueSectionIdentifier;      // "Dialogue"
    static const QString TransitionSectionIdentifier;    // "Transition"
    static const QString ShotSectionIdentifier;          // "Shot"
    static const QString GeneralSectionIdentifier;       // "General"
    static QStringList availableSections();
    // "scene" → Scene Heading, ...; "general", an unknown word and an empty
    // one → General.
    static QString sectionForTypeWord(const QString &type);
    // The saved word of a section; "general" for anything that is no section.
    static QString typeWordForSection(const QString &section);

    // Block properties of the text view's paragraphs.
    static constexpr int SectionIdentifierProperty = 0x100100;
    static constexpr int MapTopicProperty = 0x100101;

    explicit SWScreenWriterView(bool forExportingOrPrinting = false, QWidget *parent = nullptr);
    ~SWScreenWriterView() override;

    // The editable text of the script.
    QTextEdit *firstTextView() const { return m_textView; }

    // The root topic of the map whose script is shown (null: none).  Setting
    // it forgets a current topic that is not in that map, then rebuilds.
    std::shared_ptr<VLDTopicNode> rootTopic() const { return m_rootTopic.lock(); }
    void setRootTopic(const std::shared_ptr<VLDTopicNode> &root);
    // The topic whose script is being edited.  A node that cannot carry a
    // screenplay (a shape, boundary or link line) counts as none.  Changing
    // it writes the old current topic back first.
    std::shared_ptr<VLDTopicNode> currentTopic() const { return m_currentTopic.lock(); }
    void setCurrentTopic(const std::shared_ptr<VLDTopicNode> &node);
    // Whether the text holds the scripts of all topics of the map.
    bool showsAllTopics() const { return m_showsAllTopics; }
    void setShowsAllTopics(bool showAll);
    QString currentSection() const { return m_currentSection; }
    void setCurrentSection(const QString &section);

    // The characters of the node's script in the text (paragraph separators
    // included); location -1 and length 0 when it has none.
    VLRange rangeForTopic(const VLDTopicNode *node) const;
    // Writes the node's stretch of the text back into its topic: one
    // `screenwriter-element` per paragraph that holds text; none removes the
    // topic's script.  A node without a stretch keeps its script.
    void writeXMLToTopic(const VLDTopicNode *node);
    // The `screenwriter` element the node's stretch would be saved as (null
    // when no paragraph holds text); what `writeXMLToTopic` stores.
    std::shared_ptr<VLXMLElement> scriptElementForTopic(const VLDTopicNode *node) const;
    // Builds the text afresh from the topics.
    void reloadText();
    // The section of the paragraph holding the index.
    QString sectionAtLocation(int location) const;

signals:
    void currentTopicChanged();

private:
    QString topicIdentifierOfBlock(const QTextBlock &block) const;
    void appendTopicSection(const std::shared_ptr<VLDTopicNode> &node, bool placeholderWhenEmpty);

    QTextEdit *m_textView = nullptr;
    std::weak_ptr<VLDTopicNode> m_rootTopic;
    std::weak_ptr<VLDTopicNode> m_currentTopic;
    // Topic identifier → node, for the nodes whose text is in the view.
    QHash<QString, std::weak_ptr<VLDTopicNode>> m_topicsInText;
    QString m_currentSection;
    bool m_showsAllTopics = false;
    bool m_forExportingOrPrinting = false;
};
