/*
 * These tests pin down the state of a VLPersistentDocument straight after construction, before a
 * package is read or a model exists. They also cover two effects of constructing one: a token of
 * its own and the registration of value classes by name.
 */
#include "document/VLPersistentDocument.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <gtest/gtest.h>

TEST(VLPersistentDocument, ANewDocumentObjectHasWhatTheModelReaches)
{
    VLPersistentDocument document;
    EXPECT_EQ(document.documentType(), 1);
    EXPECT_FALSE(document.themeGenerator());
    EXPECT_EQ(document.vellumarDocument(), nullptr);
    EXPECT_FALSE(document.userIsClosingDocument());
    EXPECT_FALSE(document.isLoadingDocument());
    EXPECT_TRUE(document.macMetaData().isEmpty());

    ASSERT_TRUE(document.undoManager());
    EXPECT_EQ(document.undoManager()->levelsOfUndo(), 100);
    EXPECT_TRUE(document.undoManager()->coalescesTasks());
    EXPECT_TRUE(document.undoManager()->groupsByEvent());

    // The content and metadata documents exist but have no root yet, so callers must check
    // rootElement() before using it. The style sheet differs and already has one.
    EXPECT_EQ(document.documentXML()->rootElement(), nullptr);
    EXPECT_EQ(document.metadataXML()->rootElement(), nullptr);
    ASSERT_TRUE(document.styleSheetXML()->rootElement());
    EXPECT_EQ(document.styleSheetXML()->rootElement()->XMLString(), QStringLiteral("<style-sheet/>"));

    // The default type 1 has no theme generator, while type 2 gets one on construction.
    EXPECT_TRUE(VLPersistentDocument(2).themeGenerator());
}

TEST(VLPersistentDocument, EveryDocumentObjectHasItsOwnToken)
{
    QSet<QString> tokens;
    for (int i = 0; i < 50; ++i) {
        // Made and dropped one after another, as windows are opened and
        // closed: a reused address must not mean a reused token.
        auto document = std::make_unique<VLPersistentDocument>();
        EXPECT_EQ(document->documentToken().size(), 32);
        tokens.insert(document->documentToken());
    }
    // A set drops duplicates, so 50 entries mean 50 different tokens.
    EXPECT_EQ(tokens.size(), 50);
}

TEST(VLPersistentDocument, TheValueClassesOfSavedListsAreKnownOnceADocumentExists)
{
    // The variable is needed only for its constructor, after which the names below must resolve.
    VLPersistentDocument document;
    for (const char *name :
         {"VLChildrenLayoutState", "VLHyperlink", "VLLLControlPoint", "VLMetadataHistory", "VLProportionAndColorHolder",
          "VLCornerStyle", "VLOutlineNumberFormatItem", "VLThemedColor", "VLThemedFont"})
        EXPECT_TRUE(VLXMLValueClasses::classNamed(QString::fromLatin1(name))) << name;
}
