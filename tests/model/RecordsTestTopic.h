#pragma once

#include "model/VLDTaskResource.h"
#include "model/VLDTopicAdornments.h"
#include "model/VLDTopicContentHost.h"
#include "model/VLDTopicTaskData.h"
#include "model/VLDataObject.h"
#include "platform/VLXMLElement.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace recordstest {

// A stand-in topic: a data object with a `topic` element that holds the task
// data and adornment parts, with hooks the tests can watch.
class TestTopic : public VLDataObject, public VLDTopicContentHost, public VLDTopicTaskData, public VLDTopicAdornments
{
public:
    using VLDTopicAdornments::insertObject;
    using VLDTopicTaskData::insertObject;

    explicit TestTopic(Passkey key)
        : VLDataObject(key),
          VLDTopicTaskData(static_cast<VLDTopicContentHost &>(*this)),
          VLDTopicAdornments(static_cast<VLDTopicContentHost &>(*this))
    {
    }

    static std::shared_ptr<TestTopic> initWithDocument(VLPersistentDocument *document)
    {
        return makeWithDocument<TestTopic>(document);
    }
    static std::shared_ptr<TestTopic> initWithElement(const ElementPtr &element, VLPersistentDocument *document,
                                                      QHash<QString, std::shared_ptr<VLDTaskResource>> pool = {})
    {
        // The pool must be there before the element is read.
        pendingPool() = std::move(pool);
        auto topic = makeWithElement<TestTopic>(element, document);
        pendingPool().clear();
        return topic;
    }

    // In the order a topic loads.
    void populateFromElement() override
    {
        populateTaskDataFromElement();
        populateCheckboxFromElement();
        populatePrintScreenWriterTextFromElement();
        populateScreenwriterFromElement();
        populateCalendarIdsFromElement();
        populateAdornmentsAndAttachmentsFromElement();
        populateEdgeImagesFromElement();
    }
    void prepareForDeletion() override
    {
        if (isBeingRemoved())
            return;
        prepareTaskDataForDeletion();
        prepareAdornmentsForDeletion();
        VLDataObject::prepareForDeletion();
    }

    // Uses the base's names unqualified, as the real topic does: the parts
    // must not hide or make them ambiguous.
    void touchEverything()
    {
        const QList<int> indexes{0};
        willChange(VLKeyValueChangeKind::Setting, indexes, QStringLiteral("x"));
        didChange(VLKeyValueChangeKind::Setting, indexes, QStringLiteral("x"));
        registerUndo<TestTopic>(QString(), [](TestTopic &) {});
        writeAttribute(QStringLiteral("x"), QString());
        (void)element();
    }

    // --- Host hooks -------------------------------------------------------------------
    VLDataObject &contentObject() override { return *this; }
    void touchICalRelevantChangeDate() override { ++relevanceTouches; }
    void invalidateThumbnails() override { ++thumbnailInvalidations; }
    int contentNodeCount() const override { return int(nodeAnswers.size()); }
    bool contentNodeCheckStateValue(int index, QVariant &state) override { return nodeAnswers[index](state); }
    void contentNodeRefreshCheckHierarchy(int index, bool refreshingSelf) override
    {
        refreshes.append(QStringLiteral("%1:%2").arg(index).arg(refreshingSelf));
    }
    std::shared_ptr<VLDTaskResource> findTaskResourceById(const QString &identifier) override
    {
        return pool.value(identifier);
    }
    void registerDeletedTaskId(const QString &identifier) override
    {
        deleted.append(QStringLiteral("task:") + identifier);
    }
    void registerDeletedEventId(const QString &identifier) override
    {
        deleted.append(QStringLiteral("event:") + identifier);
    }
    void deRegisterDeletedTaskId(const QString &identifier) override
    {
        withdrawn.append(QStringLiteral("task:") + identifier);
    }
    void deRegisterDeletedEventId(const QString &identifier) override
    {
        withdrawn.append(QStringLiteral("event:") + identifier);
    }

    int relevanceTouches = 0;
    int thumbnailInvalidations = 0;
    QList<std::function<bool(QVariant &)>> nodeAnswers;
    QStringList refreshes;
    QHash<QString, std::shared_ptr<VLDTaskResource>> pool = pendingPool();
    QStringList deleted;
    QStringList withdrawn;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override
    {
        VLDataObject::setUpWithDocument(document);
        element()->setName(QStringLiteral("topic"));
    }

private:
    static QHash<QString, std::shared_ptr<VLDTaskResource>> &pendingPool()
    {
        static QHash<QString, std::shared_ptr<VLDTaskResource>> pool;
        return pool;
    }
};

} // namespace recordstest
