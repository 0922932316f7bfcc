/*
 * Checks the small icons a topic shows for its notes, links, attachments and screenplay, and the
 * panel that holds them. The tests change the topic and then read the panel from the shape, which
 * is expected to follow without an explicit refresh: the panel appears with the first item and
 * goes with the last. The final test leaves the topic out and calls action items directly to see
 * which object receives the action.
 */
#include "ShapeTestSupport.h"

#include "model/VLDAttachment.h"
#include "model/VLDResource.h"
#include "model/VLHyperlink.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"
#include "shapes/VLVActionItemPanelModel.h"
#include "shapes/VLVGenericActionItem.h"

#include <QCoreApplication>

using namespace shapetest;

namespace {

using M = VLMTopicShapeModelBase;

// Adds lookups for the panel and its items to the shape fixture. They search anew on every call,
// since a topic change can create or remove the panel.
struct ActionItems : ShapeFixture
{
    VLVActionItemPanelModel *panel() const { return part<VLVActionItemPanelModel>(VLVPartType::ActionItems); }
    // Null both when there is no panel and when the panel lacks that item. The raw pointer does
    // not keep the item alive, so it must not be used after the item's removal.
    VLVGenericActionItem *item(const QString &identifier) const
    {
        return panel() ? panel()->childWithPluginID(identifier).get() : nullptr;
    }
    std::shared_ptr<VLDAttachment> attachment(const QString &name, const QString &file)
    {
        auto attachment = VLDAttachment::initWithDocument(&document);
        attachment->setDisplayName(name);
        // Static, so the number keeps rising across tests in the process and no two resources
        // share a hash or URL. It is raised while hashing, and the URL then uses the same value:
        // the first resource hashes "1" and is named file1.
        static int serial = 0;
        auto resource = VLDResource::initWithDocument(&document);
        resource->setContentHash(QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::number(++serial), QCryptographicHash::Sha1).toHex()));
        resource->setUrl(QStringLiteral("Attachments/file%1").arg(serial));
        resource->setOriginalFilename(file);
        // Registered with the document's manager before the attachment refers to it, so the
        // resource is already known when the attachment reaches the topic.
        VLResourceManager::resourceManagerForDocument(&document)->registerResource(
            resource, VLResourceManager::AttachmentResourceKind);
        attachment->setResource(resource);
        return attachment;
    }
    void setLinks(const QList<std::shared_ptr<VLHyperlink>> &links) { topic()->setLinks(links); }
};

// Receives the actions of action items.
class ActionReceiver : public QObject
{
    Q_OBJECT
public:
    // Invokable because action items name their action as a string and have it looked up at run
    // time. The class is declared in this source file, which is why the moc output is included at
    // the end.
    Q_INVOKABLE void showNotesPanel(VLVGenericActionItem *item) { received = item; }
    VLVGenericActionItem *received = nullptr;
};

TEST_F(ActionItems, StandardItemsInTheirOrderAndPanelSizes)
{
    EXPECT_FALSE(panel());
    // Content is added as attachment, links, notes, the reverse of the expected order, so the
    // order checked below cannot come from the order of insertion.
    topic()->addAttachment(attachment(QStringLiteral("Plan"), QStringLiteral("plan.pdf")));
    setLinks({std::make_shared<VLHyperlink>(QStringLiteral("Home"), QStringLiteral("https://example.org")),
              std::make_shared<VLHyperlink>(QString(), QStringLiteral("https://example.com"))});
    topic()->setPlainTextTopicNotes(QStringLiteral("A note"));
    ASSERT_TRUE(panel());
    // The sizes fit 16 per item plus 4 overall: three items in one row give 3 * 16 + 4 = 52 by 20.
    EXPECT_EQ(panel()->size(), QSizeF(52, 20));
    QStringList order;
    for (const auto &child : panel()->childrenList())
        order << child->pluginIdentifier();
    EXPECT_EQ(order, (QStringList{M::NotesIdentifier, M::HyperlinksIdentifier, M::AttachmentsIdentifier}));
    // The tooltip lists a link by its title and falls back to the URL when the title is empty, as
    // with the second one.
    EXPECT_EQ(item(M::HyperlinksIdentifier)->tooltip(),
              QStringLiteral("2 hyperlinks - click to edit hyperlinks.\n\nHome\nhttps://example.com"));
    // The display name "Plan" wins over the file name "plan.pdf".
    EXPECT_EQ(item(M::AttachmentsIdentifier)->tooltip(),
              QStringLiteral("1 attachment - click to edit attachments.\n\nPlan"));
    EXPECT_EQ(item(M::NotesIdentifier)->imageName(), QStringLiteral("Note16"));

    for (int i = 0; i < 3; ++i) {
        auto extra = std::make_shared<VLVGenericActionItem>();
        // Identifiers that belong to no standard item; these are expected behind the three
        // standard ones, which puts the last at index 5.
        extra->setPluginIdentifier(QStringLiteral("Z_PLUGIN_%1").arg(i));
        shape()->addActionItem(extra);
    }
    // By the same measure 84 is five columns, 5 * 16 + 4, and 36 is two rows, 2 * 16 + 4, so the
    // sixth item has wrapped.
    EXPECT_EQ(panel()->size(), QSizeF(84, 36)) << "six items take two rows";
    EXPECT_EQ(panel()->childrenList().at(5)->pluginIdentifier(), QStringLiteral("Z_PLUGIN_2"));
}

TEST_F(ActionItems, NotesToolTipShowsTheFirst240Characters)
{
    const QString header = QStringLiteral("This topic has a topic note. Click to show it.\n\n");
    // Exactly at the limit: 240 characters are shown whole, without an ellipsis. One more is cut
    // back to 240 and followed by the single character U+2026.
    topic()->setPlainTextTopicNotes(QString(240, QLatin1Char('n')));
    EXPECT_EQ(item(M::NotesIdentifier)->tooltip(), header + QString(240, QLatin1Char('n')));
    topic()->setPlainTextTopicNotes(QString(241, QLatin1Char('n')));
    EXPECT_EQ(item(M::NotesIdentifier)->tooltip(), header + QString(240, QLatin1Char('n')) + QChar(0x2026));
    // The notes were the only item, so clearing them has to take the panel away too.
    topic()->setPlainTextTopicNotes(QString());
    EXPECT_FALSE(panel());
}

TEST_F(ActionItems, LinksToTopicsNameThemWhileTheyExist)
{
    // The line break becomes a space in the tooltip. The link whose topic cannot be found keeps
    // its raw URL as the text.
    const auto child = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Line one\nline two"));
    setLinks(
        {std::make_shared<VLHyperlink>(QString(), QStringLiteral("vellumar://topic/") + child->topic()->vlObjectId()),
         std::make_shared<VLHyperlink>(QString(), QStringLiteral("vellumar://topic/NO-SUCH-TOPIC"))});
    EXPECT_EQ(item(M::HyperlinksIdentifier)->tooltip(),
              QStringLiteral("2 hyperlinks - click to edit hyperlinks.\n\nTopic: Line one line two\n"
                             "vellumar://topic/NO-SUCH-TOPIC"));
}

TEST_F(ActionItems, RemovingTheLastItemRemovesThePanel)
{
    // Without a display name the tooltip falls back to the resource's original file name.
    const auto only = attachment(QString(), QStringLiteral("file.txt"));
    topic()->addAttachment(only);
    EXPECT_EQ(item(M::AttachmentsIdentifier)->tooltip(),
              QStringLiteral("1 attachment - click to edit attachments.\n\nfile.txt"));
    QList<int> removedTypes;
    // Registered before the removal, or the notification would be missed. The comparison below
    // also fails on a second notification or on one for another part type.
    tokens << VLNotificationCenter::defaultCenter().addObserverForName(
        VLPartBeingRemoved, rootViewModel.get(),
        [&](const VLNotification &n) { removedTypes << n.userInfoValue(QStringLiteral("partType")).toInt(); });
    topic()->removeAttachment(only);
    EXPECT_FALSE(panel());
    EXPECT_EQ(removedTypes, QList<int>{VLVPartType::ActionItems});
    // With the panel already gone, removing a null item has to be harmless.
    shape()->removeActionItem(nullptr);
}

TEST_F(ActionItems, ScreenplayPrintFlagSwapsTheIcon)
{
    topic()->setScreenwriterElement(VLXMLElement::initWithName(QStringLiteral("screenwriter")));
    // Kept across the flag change to prove that the item is updated in place. It is not touched
    // once the element is cleared, as the item may no longer exist.
    VLVGenericActionItem *script = item(M::ScreenwriterIdentifier);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->imageName(), QStringLiteral("script16"));
    EXPECT_EQ(script->target(), QCoreApplication::instance());
    topic()->setPrintScreenWriterText(false);
    EXPECT_EQ(item(M::ScreenwriterIdentifier), script) << "the same item";
    EXPECT_EQ(script->imageName(), QStringLiteral("script16disabled"));
    topic()->setScreenwriterElement(nullptr);
    EXPECT_FALSE(panel());
}

TEST_F(ActionItems, ActionGoesToTheTargetOrTheFallbackWhenItAnswers)
{
    ActionReceiver fallback;
    VLVGenericActionItem notes;
    notes.setAction("showNotesPanel");
    // No target is set, so the fallback is asked; it has a method of that name and receives the
    // item as the argument.
    EXPECT_TRUE(notes.performActionWithFallbackTarget(&fallback));
    EXPECT_EQ(fallback.received, &notes);

    QObject deaf;
    // A target that is set takes precedence even if it lacks the method: the call fails and the
    // fallback is not tried.
    notes.setTarget(&deaf);
    // Cleared so that the null check below tells about the second call and not the first.
    fallback.received = nullptr;
    EXPECT_FALSE(notes.performActionWithFallbackTarget(&fallback)) << "a target that does not answer";
    EXPECT_EQ(fallback.received, nullptr);
    VLVGenericActionItem silent;
    EXPECT_FALSE(silent.performActionWithFallbackTarget(&fallback)) << "no action";
}

} // namespace

#include "ActionItemsTest.moc"
