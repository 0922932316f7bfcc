#pragma once

#include "model/VLDataObject.h"

#include <QStringList>

// One slide of the document's presentation, saved as `presentation-slide`
// under `presentation-slides` (no `id`: the identifier is made new each time
// the slide is created or loaded):
//
//   <presentation-slide zoom-setting="Normal" is-hidden="False" select-topics="False">
//     <topic-nodes><topic-node-ref>…</topic-node-ref>…</topic-nodes>
//     <collapsed-topic-nodes>…</collapsed-topic-nodes>
//   </presentation-slide>
//
// So far the slide manages its identifier, its hidden flag and its node
// identifier lists; its other items stay in its element as they were read.
class VLDPresentationSlide : public VLDataObject
{
    Q_OBJECT
    Q_PROPERTY(bool isHidden READ isHidden WRITE setIsHidden)
    Q_PROPERTY(QString vlObjectId READ vlObjectId)

public:
    explicit VLDPresentationSlide(Passkey passkey);

    static std::shared_ptr<VLDPresentationSlide> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDPresentationSlide> initWithElement(const ElementPtr &element,
                                                                 VLPersistentDocument *document);

    void populateFromElement() override;

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }

    bool isHidden() const { return m_isHidden; }
    // Undoable; written as `is-hidden`.
    void setIsHidden(bool isHidden);

    QStringList topicNodeIds() const { return m_topicNodeIds; }
    void setTopicNodeIds(const QStringList &identifiers);
    QStringList collapsedTopicNodeIds() const { return m_collapsedTopicNodeIds; }
    void setCollapsedTopicNodeIds(const QStringList &identifiers);

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    void writeIdentifierList(const QString &name, const QStringList &identifiers);
    static QStringList readIdentifierList(const ElementPtr &container);

    QStringList m_topicNodeIds;
    QStringList m_collapsedTopicNodeIds;
    bool m_isHidden = false;
    QString m_vlObjectId;
};
