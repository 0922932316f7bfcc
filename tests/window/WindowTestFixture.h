#pragma once

#include "support/TestSupport.h"

#include "document/VLPersistentDocument.h"
#include "window/VLMainWindowController.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

// A document of the asked type with its window shown, for the tests of the
// window and what it holds; `close` takes the window apart as closing the
// document does.
struct WindowTestFixture : ::testing::Test
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLMainWindowController> controller;

    void open(int documentType = VLPersistentDocument::InteractiveDocumentType)
    {
        document = VLPersistentDocument::initWithType(documentType == VLPersistentDocument::ThemeEditorDocumentType
                                                          ? QStringLiteral("ThemeEditor")
                                                          : QStringLiteral("vl5"),
                                                      nullptr, documentType);
        ASSERT_TRUE(document);
        controller = std::make_shared<VLMainWindowController>(document.get());
        controller->showWindow();
        vltest::processEvents();
    }
    void close()
    {
        if (controller) {
            controller->prepareForDocumentClosing();
            controller->prepareForRemoval();
            controller.reset();
        }
        vltest::processEvents();
        document.reset();
    }
};
