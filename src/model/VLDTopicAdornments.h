#pragma once

#include "foundation/VLSeldomSet.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class VLDAdornment;
class VLDAttachment;
class VLDResource;
class VLDTopicContentHost;
class VLXMLElement;

// The pictures and files of a topic and its screenplay fragment.  The topic
// derives from this part (and from VLDTopicContentHost); everything is saved
// in the topic's element:
//
//   <topic print-screenwriter-text="False">
//     <screenwriter><screenwriter-element><type>scene</type><string>…</string></screenwriter-element>…</screenwriter>
//     <adornments><adornment resource-ref="…"/>…</adornments>
//     <attachments><attachment display-name="…" resource-ref="…"/>…</attachments>
//     <left-image resource-ref="…"/> <right-image/> <top-image/> <bottom-image/>
//   </topic>
//
// The topic owns its adornment and attachment records (each record's element
// is the one standing in the list's child, in list order); resources are
// the store's, and each edge image, adornment and attachment counts one use
// of its resource.  `adornments` and `attachments` are made with the first
// record and removed only when the whole list is cleared; an edge-image
// child stays once made.  Every change is announced on the topic and
// undoable.  Main thread only.
class VLDTopicAdornments
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDTopicAdornments;

public:
    using AdornmentPtr = std::shared_ptr<VLDAdornment>;
    using AttachmentPtr = std::shared_ptr<VLDAttachment>;
    using ResourcePtr = std::shared_ptr<VLDResource>;

private:
    enum Side { EdgeLeft, EdgeRight, EdgeTop, EdgeBottom };

public:
    explicit VLDTopicAdornments(VLDTopicContentHost &host);
    virtual ~VLDTopicAdornments();
    VLDTopicAdornments(const VLDTopicAdornments &) = delete;
    VLDTopicAdornments &operator=(const VLDTopicAdornments &) = delete;

    // --- Adornments ---------------------------------------------------------------

    const QList<AdornmentPtr> &adornments() const { return held().adornments; }
    // The record is one of this document that belongs to no list.  An index
    // outside 0...count raises "NSRangeException".
    void insertObject(const AdornmentPtr &adornment, int index);
    void addAdornment(const AdornmentPtr &adornment);
    // Nothing for null or a record not in the list.
    void removeAdornment(const AdornmentPtr &adornment);
    void removeAllAdornments();
    // Removes at `from` and inserts at `to` (appends when `to` is past the
    // end); nothing when they are equal or `from` is out of range.
    void moveAdornmentFromIndex(int from, int to);

    // --- Attachments ----------------------------------------------------------------

    const QList<AttachmentPtr> &attachments() const { return held().attachments; }
    void insertObject(const AttachmentPtr &attachment, int index);
    void addAttachment(const AttachmentPtr &attachment);
    void removeAttachment(const AttachmentPtr &attachment);
    void removeAllAttachments();

    // --- Edge images -------------------------------------------------------------------

    // Each setter stores the document's own counterpart of the resource
    // (found by identifier, else by content hash, else made); nothing when
    // the resource is the one stored.
    const ResourcePtr &imageLeft() const { return held().images[EdgeLeft]; }
    void setImageLeft(const ResourcePtr &resource);
    const ResourcePtr &imageRight() const { return held().images[EdgeRight]; }
    void setImageRight(const ResourcePtr &resource);
    const ResourcePtr &imageTop() const { return held().images[EdgeTop]; }
    void setImageTop(const ResourcePtr &resource);
    const ResourcePtr &imageBottom() const { return held().images[EdgeBottom]; }
    void setImageBottom(const ResourcePtr &resource);
    bool hasImages() const { return m_held.isMade() && (imageLeft() || imageRight() || imageTop() || imageBottom()); }

    // --- Screenplay fragment -----------------------------------------------------------------

    // The topic element's `screenwriter` child, or null.
    std::shared_ptr<VLXMLElement> screenwriterElement() const;
    // Replaces the fragment; nothing when both are none or equal as XML.  The
    // element is adopted (one that already has a parent is copied instead).
    void setScreenwriterElement(const std::shared_ptr<VLXMLElement> &screenwriter);
    QString plainTextScreenwriterScript() const;
    bool hasScreenwriterScript() const { return screenwriterElement() != nullptr; }
    // A boolean number; reads YES when unset.
    QVariant printScreenWriterText() const
    {
        return held().printScreenWriterText.isNull() ? QVariant(true) : held().printScreenWriterText;
    }
    // Nothing when the value is set and equals the stored one.
    void setPrintScreenWriterText(const QVariant &print);

    // --- Loading and teardown -------------------------------------------------------------------

    // `print-screenwriter-text`.
    void populatePrintScreenWriterTextFromElement();
    // A copy of the `screenwriter` child, after clearing the fragment.
    void populateScreenwriterFromElement();
    // The records from `adornments/adornment` and `attachments/attachment`.
    void populateAdornmentsAndAttachmentsFromElement();
    // The four edge images by `resource-ref` (none when unknown).
    void populateEdgeImagesFromElement();
    // Removes all adornments and attachments and clears the four images,
    // undoably, in that order.
    void prepareAdornmentsForDeletion();

private:
    // What a topic holds here, made when the first of it is set: nearly
    // every topic of a large map has none of it, and the empty fields
    // would cost each one over a hundred bytes.
    struct Held
    {
        QList<AdornmentPtr> adornments;
        QList<AttachmentPtr> attachments;
        ResourcePtr images[4];
        QVariant printScreenWriterText;
    };
    const Held &held() const { return m_held.read(); }
    void setEdgeImage(Side side, const ResourcePtr &resource);
    template <class F>
    void registerAdornmentUndo(F &&action);
    std::shared_ptr<VLXMLElement> ownElement() const;

    VLDTopicContentHost &m_host;
    VLSeldomSet<Held> m_held;
};
