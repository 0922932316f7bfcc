/*
 * Turns the screenplay XML kept by topics into paragraphs of one text edit, and turns edited
 * paragraphs back into XML. `reloadText` empties the text and has `appendTopicSection` fill it,
 * tagging the paragraphs with a section and a topic identifier. `rangeForTopic` later finds a
 * topic's paragraphs by those tags, `scriptElementForTopic` reads them into an element and
 * `writeXMLToTopic` stores it. Since a rebuild discards whatever the text holds, the setters for
 * root, current topic and mode write the current topic back first; that order must be kept.
 */
#include "screenwriter/SWScreenWriterView.h"

#include "foundation/VLXML.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLXMLElement.h"

#include <QFontDatabase>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

// `kSections` ties each of these to its saved word. `VLPreferencesScreenwriter::availableSections`
// spells out the same eight strings in the same order, so a change here has to be made there too.
const QString SWScreenWriterView::SceneSectionIdentifier = QStringLiteral("Scene Heading");
const QString SWScreenWriterView::ActionSectionIdentifier = QStringLiteral("Action");
const QString SWScreenWriterView::CharacterSectionIdentifier = QStringLiteral("Character");
const QString SWScreenWriterView::ParentheticalSectionIdentifier = QStringLiteral("Parenthetical");
const QString SWScreenWriterView::DialogueSectionIdentifier = QStringLiteral("Dialogue");
const QString SWScreenWriterView::TransitionSectionIdentifier = QStringLiteral("Transition");
const QString SWScreenWriterView::ShotSectionIdentifier = QStringLiteral("Shot");
const QString SWScreenWriterView::GeneralSectionIdentifier = QStringLiteral("General");

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Section identifier and saved word, in the order of the section lists.
const std::pair<const QString *, const char *> kSections[] = {
    {&SWScreenWriterView::SceneSectionIdentifier, "scene"},
    {&SWScreenWriterView::ActionSectionIdentifier, "action"},
    {&SWScreenWriterView::CharacterSectionIdentifier, "character-name"},
    {&SWScreenWriterView::ParentheticalSectionIdentifier, "parenthetical"},
    {&SWScreenWriterView::DialogueSectionIdentifier, "dialogue"},
    {&SWScreenWriterView::TransitionSectionIdentifier, "transition"},
    {&SWScreenWriterView::ShotSectionIdentifier, "shot"},
    {&SWScreenWriterView::GeneralSectionIdentifier, "general"},
};

// Also guarantees a non-null `topic()`, which `appendTopicSection` relies on when it dereferences
// it without a check of its own.
bool canCarryScreenplay(const VLDTopicNode *node)
{
    return node && !node->isShape() && !node->isBoundary() && !node->isLinkLine() && node->topic();
}

QTextBlockFormat paragraphFormat(const QString &section, const QString &topicIdentifier)
{
    QTextBlockFormat format;
    format.setProperty(SWScreenWriterView::SectionIdentifierProperty, section);
    // Without the property a paragraph counts as a continuation: `rangeForTopic` gives it to the
    // owner of the paragraph before it.
    if (!topicIdentifier.isEmpty())
        format.setProperty(SWScreenWriterView::MapTopicProperty, topicIdentifier);
    return format;
}

} // namespace

QStringList SWScreenWriterView::availableSections()
{
    QStringList sections;
    for (const auto &[identifier, word] : kSections)
        sections << *identifier;
    return sections;
}

QString SWScreenWriterView::sectionForTypeWord(const QString &type)
{
    // The comparison is case-sensitive: "shot" gives Shot, while "Shot" matches no saved word and
    // ends up as General.
    for (const auto &[identifier, word] : kSections)
        if (type == QLatin1String(word))
            return *identifier;
    return GeneralSectionIdentifier;
}

QString SWScreenWriterView::typeWordForSection(const QString &section)
{
    for (const auto &[identifier, word] : kSections)
        if (section == *identifier)
            return QString::fromLatin1(word);
    return QStringLiteral("general");
}

SWScreenWriterView::SWScreenWriterView(bool forExportingOrPrinting, QWidget *parent)
    : QWidget(parent), m_currentSection(SceneSectionIdentifier), m_forExportingOrPrinting(forExportingOrPrinting)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_textView = new QTextEdit(this);
    // Pasted text arrives as plain text, so formatting from elsewhere does not come in with it.
    m_textView->setAcceptRichText(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12.0);
    m_textView->setFont(font);
    m_textView->document()->setDefaultFont(font);
    layout->addWidget(m_textView);
}

SWScreenWriterView::~SWScreenWriterView() = default;

void SWScreenWriterView::setRootTopic(const NodePtr &root)
{
    // The write-back has to come first: it reads the stretch from the text, which `reloadText`
    // below clears.
    if (const NodePtr current = currentTopic()) {
        writeXMLToTopic(current.get());
        const auto map = current->derivedMap();
        // The current topic survives only if its map has exactly the new root. A null root, or a
        // topic that no longer has a map, drops it.
        if (!root || !map || map->rootTopicNode() != root) {
            m_currentTopic.reset();
            emit currentTopicChanged();
        }
    }
    // Assigned after the signal above, so a directly connected slot still sees the old root and
    // the old text.
    m_rootTopic = root;
    reloadText();
}

void SWScreenWriterView::setCurrentTopic(const NodePtr &node)
{
    // A shape, boundary or link line becomes null here, so choosing one leaves the view with no
    // current topic.
    const NodePtr wanted = canCarryScreenplay(node.get()) ? node : nullptr;
    const NodePtr current = currentTopic();
    // Choosing the same topic again neither saves nor rebuilds, so the caret and any typing stay
    // as they are.
    if (wanted == current)
        return;
    // Must run while the text still holds the old topic's paragraphs, that is, before
    // `reloadText`.
    if (current)
        writeXMLToTopic(current.get());
    m_currentTopic = wanted;
    // With a single topic shown the root follows that topic into its map; with all topics shown
    // the root stays, because the text was built from it.
    if (wanted && !m_showsAllTopics) {
        if (const auto map = wanted->derivedMap())
            m_rootTopic = map->rootTopicNode();
    }
    // One topic shown: the text is that topic's.  All shown: the text stays
    // and the caret moves to the topic's stretch.
    if (!m_showsAllTopics)
        reloadText();
    else if (wanted) {
        const VLRange range = rangeForTopic(wanted.get());
        if (range.location >= 0) {
            QTextCursor cursor(m_textView->document());
            cursor.setPosition(range.location);
            m_textView->setTextCursor(cursor);
        }
    }
    emit currentTopicChanged();
}

void SWScreenWriterView::setShowsAllTopics(bool showAll)
{
    if (showAll == m_showsAllTopics)
        return;
    // Saves under the old mode, since the rebuild below reads the scripts from the topics and not
    // from the text.
    if (const NodePtr current = currentTopic())
        writeXMLToTopic(current.get());
    m_showsAllTopics = showAll;
    reloadText();
}

void SWScreenWriterView::setCurrentSection(const QString &section)
{
    // An unknown name leaves the section unchanged. The value is used for the placeholder
    // paragraph of a later rebuild; existing paragraphs keep their section.
    if (availableSections().contains(section))
        m_currentSection = section;
}

QString SWScreenWriterView::topicIdentifierOfBlock(const QTextBlock &block) const
{
    // A paragraph the user started (Return, a paste) carries nothing of its
    // own: it belongs to the topic of the paragraph before it.
    for (QTextBlock b = block; b.isValid(); b = b.previous())
        if (const QVariant topic = b.blockFormat().property(MapTopicProperty); topic.isValid())
            return topic.toString();
    return {};
}

void SWScreenWriterView::appendTopicSection(const NodePtr &node, bool placeholderWhenEmpty)
{
    if (!canCarryScreenplay(node.get()))
        return;
    const QString identifier = node->vlObjectId();
    QTextCursor cursor(m_textView->document());
    cursor.movePosition(QTextCursor::End);
    bool appended = false;
    if (const auto script = node->topic()->screenwriterElement()) {
        for (const auto &paragraph : script->elementsForName(u"screenwriter-element")) {
            const auto type = VLXML::elementForName(paragraph, QStringLiteral("type"));
            const auto string = VLXML::elementForName(paragraph, QStringLiteral("string"));
            // The cursor stands in the empty last block, so the format goes on that block before
            // its text is inserted. A topic with two one-line paragraphs thus fills two blocks and
            // leaves a third, which the next topic starts in.
            cursor.setBlockFormat(
                paragraphFormat(sectionForTypeWord(type ? type->stringValue() : QString()), identifier));
            if (string)
                cursor.insertText(string->stringValue());
            // The new block inherits the format of the one just filled, including its topic. That
            // is why the format is reset after the last paragraph.
            cursor.insertBlock();
            appended = true;
        }
    }
    if (!appended && placeholderWhenEmpty) {
        // Somewhere to type the topic's first paragraph; not saved while empty.
        cursor.setBlockFormat(paragraphFormat(m_currentSection, identifier));
        cursor.insertBlock();
        appended = true;
    }
    if (appended) {
        m_topicsInText.insert(identifier, node);
        // The block after the last paragraph belongs to no topic.
        cursor.setBlockFormat(QTextBlockFormat());
    }
}

void SWScreenWriterView::reloadText()
{
    // Keeps the text view from signalling the rebuild as if it were the user's editing. Signals of
    // this widget itself are not blocked.
    const QSignalBlocker blocker(m_textView);
    m_textView->clear();
    m_topicsInText.clear();
    // With all topics shown, only the current one gets a placeholder when it has no script; other
    // topics without paragraphs do not appear in the text at all.
    if (m_showsAllTopics) {
        if (const NodePtr root = rootTopic())
            for (const NodePtr &node : root->screenwriterOrderedTopics())
                appendTopicSection(node, node == currentTopic());
    } else if (const NodePtr current = currentTopic()) {
        appendTopicSection(current, true);
    }
    // Puts the caret at the start of the current topic's stretch, or at 0 when there is none.
    const NodePtr current = currentTopic();
    const VLRange range = current ? rangeForTopic(current.get()) : VLRange{-1, 0};
    QTextCursor cursor(m_textView->document());
    cursor.setPosition(range.location >= 0 ? range.location : 0);
    m_textView->setTextCursor(cursor);
}

VLRange SWScreenWriterView::rangeForTopic(const VLDTopicNode *node) const
{
    if (!node)
        return {-1, 0};
    const QString identifier = node->vlObjectId();
    // The longest run of the node's paragraphs, searched from the start.
    VLRange best{-1, 0};
    // `owner` carries over from block to block, so untagged paragraphs extend the run; a paragraph
    // of another topic ends it. Of two equally long runs the first wins, because only a greater
    // length replaces `best`.
    VLRange run{-1, 0};
    QString owner;
    for (QTextBlock block = m_textView->document()->begin(); block.isValid(); block = block.next()) {
        if (const QVariant topic = block.blockFormat().property(MapTopicProperty); topic.isValid())
            owner = topic.toString();
        // The empty paragraph that ends the text is nobody's until something
        // is typed into it.
        const bool trailing = block == m_textView->document()->lastBlock() && block.text().isEmpty()
                              && !block.blockFormat().hasProperty(MapTopicProperty);
        if (owner == identifier && !trailing) {
            if (run.location < 0)
                run.location = block.position();
            // A block's length includes its separator. "INT. HOUSE" and "Rain." start at 0 and 11
            // with lengths 11 and 6, giving location 0 and length 17. Counting the empty trailing
            // block as well would give 18, one past the last cursor position.
            run.length = block.position() + block.length() - run.location;
            if (run.length > best.length)
                best = run;
        } else {
            run = {-1, 0};
        }
    }
    return best;
}

std::shared_ptr<VLXMLElement> SWScreenWriterView::scriptElementForTopic(const VLDTopicNode *node) const
{
    const VLRange range = rangeForTopic(node);
    if (range.location < 0)
        return nullptr;
    auto script = VLXMLElement::initWithName(QStringLiteral("screenwriter"));
    QString previousType = QStringLiteral("general");
    bool any = false;
    for (QTextBlock block = m_textView->document()->findBlock(range.location);
         block.isValid() && block.position() < range.end(); block = block.next()) {
        // An empty paragraph (nothing but its end) is not saved.
        if (block.text().isEmpty())
            continue;
        // A paragraph without a section takes the type of the last saved one: an untagged line
        // after dialogue is saved as "dialogue". Before anything is saved the type is "general".
        // Skipped empty paragraphs do not change it, but one holding only spaces is not empty and
        // is saved.
        const QVariant section = block.blockFormat().property(SectionIdentifierProperty);
        const QString type = section.isValid() ? typeWordForSection(section.toString()) : previousType;
        auto element = VLXMLElement::initWithName(QStringLiteral("screenwriter-element"));
        element->addChild(VLXMLElement::initWithName(QStringLiteral("type"), type));
        element->addChild(VLXMLElement::initWithName(QStringLiteral("string"), block.text()));
        script->addChild(element);
        previousType = type;
        any = true;
    }
    return any ? script : nullptr;
}

void SWScreenWriterView::writeXMLToTopic(const VLDTopicNode *node)
{
    // `scriptElementForTopic` returns null both for a missing stretch and for one without text.
    // Checking the range here separates them: the first leaves the stored script alone, the second
    // removes it.
    if (!node || !node->topic() || rangeForTopic(node).location < 0)
        return;
    // The topic's setter ignores an unchanged script, so leaving a topic
    // without typing adds no undo step.
    node->topic()->setScreenwriterElement(scriptElementForTopic(node));
}

QString SWScreenWriterView::sectionAtLocation(int location) const
{
    // Walks back to the nearest tagged paragraph, so an untagged one reports the section it
    // continues. The result is an empty string if the location is outside the text or nothing
    // before it is tagged.
    for (QTextBlock block = m_textView->document()->findBlock(location); block.isValid(); block = block.previous())
        if (const QVariant section = block.blockFormat().property(SectionIdentifierProperty); section.isValid())
            return section.toString();
    return {};
}
