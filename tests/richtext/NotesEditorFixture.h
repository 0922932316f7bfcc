/*
 * Sets up a map document with one child topic and a notes editor, with alerts, URL opening and the
 * link chooser replaced by recording or scripted objects. SetUp installs those before it creates
 * the topic and the editor; a test then calls showWithNotes to attach the topic, and link to go
 * through the chooser. What a test finds in the undo stack comes from attaching or later, because
 * the stack is emptied just before that.
 */
#pragma once

#include "../model/MapDocumentFixture.h"
#include "model/VLDTopic.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextStorage.h"
#include "support/RecordingWorkspace.h"

#include <QList>
#include <QUrl>

#include <memory>

namespace richtexttest {

// A topic visual standing in for the canvas's.
struct NodeVisual : VLTextOwnerVisual
{
    explicit NodeVisual(std::shared_ptr<VLDTopicNode> node) : node(std::move(node)) {}
    std::shared_ptr<VLDTopicNode> topicNode() const override { return node; }
    std::shared_ptr<VLDTopicNode> node;
};

using vltest::RecordingWorkspace;

// A document whose central topic has a child "A" shown in a notes editor;
// alerts answered from a script, URLs opened into a recording workspace,
// the chooser answered by `chosen`.
struct NotesEditorFixture : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    VLDTopicNode::NodePtr node;
    std::shared_ptr<NodeVisual> visual;
    std::unique_ptr<VLNotesEditorView> editor;
    QUrl chosen;
    QStringList chooserTexts;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        if (!document.vellumarDocument())
            document.setVellumarDocument(root);
        VLAlertPresenter::setSharedPresenter(alerts);
        VLWorkspace::setSharedWorkspace(workspace);
        // Reads `chosen` at the time of the call, so a test can change the answer between links.
        // An invalid QUrl plays a cancelled chooser.
        VLNotesEditorView::setURLChooser([this](const QString &text, const std::shared_ptr<VLDTopicNode> &) {
            chooserTexts.append(text);
            return chosen;
        });
        // The defaults outlive a single test; a flag left set would silence the question in the
        // next one, so it is cleared here and in TearDown.
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowHyperlinkWarning"));
        node = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        visual = std::make_shared<NodeVisual>(node);
        editor = std::make_unique<VLNotesEditorView>();
        editor->resize(400, 300);
        editor->show();
        vltest::processEvents();
        undo.removeAllActions();
    }

    void TearDown() override
    {
        editor.reset();
        VLNotesEditorView::setURLChooser(nullptr);
        VLNotesEditorView::setWindowHooks({});
        VLWorkspace::setSharedWorkspace(nullptr);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowHyperlinkWarning"));
        MapDocumentFixture::TearDown();
    }

    std::shared_ptr<VLDTopic> topic() const { return node->topic(); }
    VLTextStorage &storage() const { return *editor->textStorage(); }

    // Shows the node with these notes (none: without notes).
    void showWithNotes(const QString &notes)
    {
        // Only a null string leaves the topic without a notes element; an empty but non-null one
        // is still set as notes.
        if (!notes.isNull())
            topic()->setPlainTextTopicNotes(notes);
        vltest::processEvents();
        undo.removeAllActions();
        // Attached after the undo stack is emptied, so a step recorded merely by showing the notes
        // would be noticed.
        editor->setOwnerVisual(visual);
    }

    // Links characters through the chooser.
    void link(const VLRange &range, const QUrl &url)
    {
        editor->setSelectedRange(range);
        chosen = url;
        editor->addHyperlinkToText();
        vltest::processEvents();
    }

    QString notesXML() const
    {
        const auto element = topic()->notesRichTextElement();
        return element ? element->XMLString() : QString();
    }
};

} // namespace richtexttest
