/*
 * Checks the presentation intro settings against the XML element they are saved in, from loading
 * through edits to undo. The fixture loads settings with undo registration switched off, so a test
 * starts with an empty undo stack, and runs each recorded edit through one pass of the event loop,
 * so that it becomes one undo step. The tests then compare the getters with the element, since
 * both have to change together and come back together.
 */
#include "document/VLPersistentDocument.h"
#include "model/VLDPresentationIntroSettings.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct IntroSettings : ::testing::Test
{
    VLPersistentDocument document;
    // The reference is taken from the document, so the document has to stay declared above it:
    // members are initialised in order of declaration.
    VLUndoManager &undo = *document.undoManager();

    void SetUp() override { vltest::processEvents(); }

    std::shared_ptr<VLDPresentationIntroSettings> load(const char *xml)
    {
        // Every disable needs its matching enable below. Otherwise later edits in the same test
        // would go unrecorded and undo would have nothing to take back.
        undo.disableUndoRegistration();
        auto settings = VLDPresentationIntroSettings::initWithElement(
            VLXMLElement::initWithXMLString(QString::fromUtf8(xml)), &document);
        undo.enableUndoRegistration();
        return settings;
    }

    // One undo step: what one pass of the event loop registers.
    template <class F>
    void step(F &&change)
    {
        change();
        vltest::processEvents();
    }
};

TEST_F(IntroSettings, ANewObjectSavesOnlyDisplayTime)
{
    auto settings = VLDPresentationIntroSettings::initWithDocument(&document);
    EXPECT_EQ(settings->element()->XMLString(), QStringLiteral("<presentation-intro-settings display-time=\"True\"/>"));
    EXPECT_EQ(settings->displayTime(), QVariant(true));
    EXPECT_TRUE(settings->title().isNull());
    EXPECT_FALSE(settings->scrollingText().has_value());
    EXPECT_FALSE(settings->spreadTheWord().isValid());
    EXPECT_FALSE(settings->isHidden().isValid());
}

TEST_F(IntroSettings, LoadingReadsEveryValueAndLeavesAMissingDisplayTimeUnsaved)
{
    auto plain = load(R"(<presentation-intro-settings title="T"/>)");
    EXPECT_EQ(plain->displayTime(), QVariant(true));
    // The getter falls back to true, but loading does not write that default into the element. A
    // new object differs: it saves display-time at once.
    EXPECT_FALSE(plain->element()->hasAttributeForName(u"display-time"));
    EXPECT_EQ(plain->title(), QStringLiteral("T"));
    EXPECT_TRUE(plain->subTitle().isNull());

    auto full = load(R"(<presentation-intro-settings title="T" sub-title="S" display-time="False"
        twitter-search-term="#v" spread-the-word="True" is-hidden="yes">
        <scrolling-text><item>one</item><item>two</item></scrolling-text></presentation-intro-settings>)");
    EXPECT_EQ(full->subTitle(), QStringLiteral("S"));
    EXPECT_EQ(full->displayTime(), QVariant(false));
    EXPECT_EQ(full->twitterSearchTerm(), QStringLiteral("#v"));
    EXPECT_EQ(full->spreadTheWord(), QVariant(true));
    // The file says "yes" here, while the setter writes "True" or "False"; loading accepts both
    // spellings.
    EXPECT_EQ(full->isHidden(), QVariant(true));
    EXPECT_EQ(full->scrollingText(), (QStringList{"one", "two"}));
    EXPECT_EQ(full->scrollingTextString(), QStringLiteral("one\ntwo"));
    EXPECT_TRUE(full->description().contains(QStringLiteral("Title: T, Sub-title: S")));
    EXPECT_EQ(undo.undoCount(), 0);
}

TEST_F(IntroSettings, SettersAreUndoneElementIncluded)
{
    auto settings = load(R"(<presentation-intro-settings title="T"><scrolling-text><item>a</item></scrolling-text>
        </presentation-intro-settings>)");
    // Taken before the first edit, so that the undone element can be compared as a whole and not
    // just value by value.
    const QString before = settings->element()->XMLString();

    step([&] { settings->setScrollingText(QStringList{"x", "y"}); });
    EXPECT_EQ(settings->element()->firstElementForName(u"scrolling-text")->XMLString(),
              QStringLiteral("<scrolling-text><item>x</item><item>y</item></scrolling-text>"));
    // A null title removes the attribute instead of saving an empty one.
    step([&] { settings->setTitle(QString()); });
    EXPECT_FALSE(settings->element()->hasAttributeForName(u"title"));
    step([&] { settings->setIsHidden(false); });
    EXPECT_EQ(settings->element()->attributeForName(u"is-hidden"), QStringLiteral("False"));

    // Steps come back in reverse: the first two undos restore is-hidden and the title, the third
    // the scrolling text.
    undo.undo();
    undo.undo();
    EXPECT_EQ(settings->title(), QStringLiteral("T"));
    undo.undo();
    EXPECT_EQ(settings->scrollingText(), QStringList{"a"});
    EXPECT_EQ(settings->element()->XMLString(), before);
    EXPECT_FALSE(settings->isHidden().isValid());

    // Key-value coding reaches the setters.
    step([&] { settings->setValueForKey(QStringList{"k"}, QStringLiteral("scrollingText")); });
    EXPECT_EQ(settings->scrollingText(), QStringList{"k"});
    undo.undo();
    EXPECT_EQ(settings->valueForKey(QStringLiteral("scrollingText")), QVariant(QStringList{"a"}));
}

TEST_F(IntroSettings, ScrollingTextAsOneString)
{
    auto settings = VLDPresentationIntroSettings::initWithDocument(&document);
    EXPECT_EQ(settings->scrollingTextString(), QString());
    // A null string still counts as one line, so the list becomes one empty item and not an empty
    // list. Joined again, both give an empty string.
    settings->setScrollingTextString(QString());
    EXPECT_EQ(settings->scrollingText(), QStringList{QString()});
    EXPECT_EQ(settings->scrollingTextString(), QString());
    EXPECT_EQ(settings->element()->firstElementForName(u"scrolling-text")->childCount(), 1);

    // An empty list keeps an empty element, while std::nullopt further down removes the element
    // altogether.
    settings->setScrollingText(QStringList());
    EXPECT_EQ(settings->element()->firstElementForName(u"scrolling-text")->XMLString(),
              QStringLiteral("<scrolling-text/>"));
    // Splitting at line breaks keeps empty lines: "a\n\nb" gives three items, the middle one
    // empty.
    settings->setScrollingTextString(QStringLiteral("a\n\nb"));
    EXPECT_EQ(settings->scrollingText(), (QStringList{"a", "", "b"}));
    settings->setScrollingText(std::nullopt);
    EXPECT_EQ(settings->element()->firstElementForName(u"scrolling-text"), nullptr);
}

} // namespace
