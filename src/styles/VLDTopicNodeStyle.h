#pragma once

#include "model/VLDataObject.h"

#include <QString>
#include <QStringList>

#include <memory>

class VLDLineStyle;

// The style record of a topic node: the node's own style values, whose
// unset ones are inherited along the style cascade.  A plain record keeps
// its values in its own element; a view record (VLDTopicMapView) keeps them
// in one child element `topic-node-style` of its element.
//
// So far the record keeps its saved form: the style element with its
// attributes `opacity` and `text-vertical-position`, its `text-style` child
// and the ten sub-style elements, carried through loading and saving
// unchanged.  Of the sub-style records it holds the line style, made on
// demand (a link line keeps its terminators there); the typed accessors and
// the other sub-style records join in the same way.
class VLDTopicNodeStyle : public VLDataObject
{
    Q_OBJECT

public:
    explicit VLDTopicNodeStyle(Passkey passkey);
    ~VLDTopicNodeStyle() override;

    // The names of the ten sub-style elements, in the order a view record
    // creates them.
    static const QStringList &subStyleElementNames();

    // Whether the record is the base of a view record (its values live in the
    // `topic-node-style` child).
    virtual bool isViewRecord() const { return false; }
    // The element that holds the style values: the record's own element, or
    // for a view record its `topic-node-style` child (made when missing).
    ElementPtr styleElement() const;

    void populateFromElement() override;

    // The line sub-style record, or none.
    std::shared_ptr<VLDLineStyle> lineStyle() const { return m_lineStyle; }
    // Undoable and announced; the old record is torn down, the new one's
    // element takes the place of the `line-style` element.
    void setLineStyle(const std::shared_ptr<VLDLineStyle> &lineStyle);
    // The line style, made when missing from the saved `line-style` element
    // (or empty when there is none).
    std::shared_ptr<VLDLineStyle> ensureLineStyle();

    void startObserving() override;
    void stopObserving() override;
    // Sets the sub-style records to none (undoably), then the base teardown.
    void prepareForDeletion() override;
    // YES when the style element holds no value: no attribute and no child
    // element with content.
    bool isEmptyStyle() const override;

protected:
    // For a view record: creates `topic-node-style` with the ten empty
    // sub-style elements.
    void setUpWithDocument(VLPersistentDocument *document) override;
    // Makes every sub-style element the view record's style element lacks.
    void completeSubStyleElements();

private:
    // Puts a sub-style element into the style element: at the place of the
    // element of that name, else behind the sub-style elements that come
    // before it.
    void placeSubStyleElement(const ElementPtr &subStyle);

    std::shared_ptr<VLDLineStyle> m_lineStyle;
};
