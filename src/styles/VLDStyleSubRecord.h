#pragma once

#include "model/VLDataObject.h"
#include "styles/VLThemedColor.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class VLDTopicNode;
class VLDTopicNodeStyle;

// What a sub-style record asks of the style record that holds it: the
// topic-node style record implements it.
class VLStyleSubRecordOwner
{
public:
    virtual ~VLStyleSubRecordOwner() = default;
    // A value that the cascade reads changed: "fillStyle.solidFillColor".
    virtual void propertyChanged(const QString &keyPath) = 0;
    // The topic node whose view record this is; none for a record that is no
    // view record.  (Sub-records ask VLDStyleSubRecord::viewRecordTopicNode,
    // which also works while the owner does not implement this interface.)
    virtual VLDTopicNode *viewRecordTopicNode() const = 0;
};

// The base of the sub-style records that hang off a topic-node style record:
// fill, line, effect, shape, children layout, children connection, children
// colouring and outline numbering.  It holds what they all share:
//
//   - the back link `topicNodeStyle` to the record that holds this one (not
//     saved, non-owning; set by that record's link setter and cleared by
//     prepareForDeletion, both undoably and announced by hand);
//   - the class defaults (each class answers defaultValueForKey; an unknown
//     key raises "Unknown key exception");
//   - the one-sided, default-aware comparison of one field (fieldDiffers),
//     and emptiness as equality with a fresh record made without a document;
//   - the dictionary form, which is the data object's (none for an empty
//     record; pasting replaces the element, loads it and starts observing);
//   - forwarding changes of observed keys to the owner's propertyChanged with
//     the record's key path prefix ("fillStyle." + key);
//   - the thumbnail refresh done when the owner is a topic's view record in a
//     normal document.
//
// A subclass:
//   - has factories initWithDocument / initWithElement (makeWithDocument,
//     makeWithElement), names its element in setUpWithDocument;
//   - implements populateFromElement, its setters (validate a word first,
//     then setAttributeValue / setValue, then its own announcement),
//     defaultValue (forwarding to its static defaultValueForKey),
//     makeEmptyRecord and isEqual (its isEqualTo<Kind>Style);
//   - calls observeKeysForOwner(keys) from startObserving when the owner is
//     told about changes, and overrides clearOwnerLinks when it has more
//     non-owning links than topicNodeStyle.
//
// Main thread (or the thread of an off-screen document); no lock.
class VLDStyleSubRecord : public VLDataObject
{
    Q_OBJECT

public:
    explicit VLDStyleSubRecord(Passkey passkey);
    ~VLDStyleSubRecord() override;

    // --- Owner link -------------------------------------------------------------

    // The holding record as the given class (by default the topic-node style
    // record; include its header where this is used).
    template <class Style = VLDTopicNodeStyle>
    std::shared_ptr<Style> topicNodeStyle() const
    {
        return std::static_pointer_cast<Style>(m_topicNodeStyle.lock());
    }
    // The same as a plain data object; none when unlinked or gone.
    std::shared_ptr<VLDataObject> topicNodeStyleObject() const { return m_topicNodeStyle.lock(); }
    // Nothing when the link is already that record; otherwise will-change of
    // "topicNodeStyle", the old link registered for undo, the new one stored,
    // did-change.
    void setTopicNodeStyle(const std::shared_ptr<VLDataObject> &style);
    // The owner's sub-record interface; none without an owner or when the
    // owner does not implement it (yet).
    VLStyleSubRecordOwner *styleOwner() const;
    // The topic node of the owning record when that record is a topic's view
    // record (VLDTopicMapView); none otherwise, whatever the document.
    VLDTopicNode *viewRecordTopicNode() const;

    // --- Defaults and comparison ----------------------------------------------------

    // The class default of a key of this record (the class's
    // defaultValueForKey); unknown keys raise "Unknown key exception".
    virtual QVariant defaultValue(const QString &key) const = 0;
    // Raises "Unknown key exception" with "%@ request for default value for
    // key: %@" (operation "defaultValueForKey:", the key).
    [[noreturn]] static void raiseUnknownKey(const QString &key);

    // Numbers by numeric value, texts as texts, themed colours by their
    // attribute texts; values of different kinds, or not set, differ.
    static bool valuesEqual(const QVariant &value, const QVariant &other);
    // The rule every sub-record compares a field by, seen from this record:
    // when `mine` is set, `theirs` must be set and equal; when it is not,
    // `theirs` must be unset or equal to the default.  So a record holding
    // the default differs from one holding nothing, not the reverse.
    static bool fieldDiffers(const QVariant &mine, const QVariant &theirs, const QVariant &defaultValue);
    // The same for the field `key`, with this record's default.
    bool fieldDiffers(const QString &key, const QVariant &mine, const QVariant &theirs) const
    {
        return fieldDiffers(mine, theirs, defaultValue(key));
    }

    // Equal (by the class's own isEqual) to a fresh record of the same class
    // made without a document.
    bool isEmptyStyle() const override;

    // --- Lifecycle ----------------------------------------------------------------------

    // Nothing when already being removed; otherwise clearOwnerLinks (undoable)
    // and the data object's undoable detach.
    void prepareForDeletion() override;

    // The handler of the self-observation set up by observeKeysForOwner:
    // tells the owner propertyChanged(ownerKeyPathPrefix() + "." + key).
    void inheritableValueChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                           const QVariant &userInfo);

protected:
    // Every value change of a sub-record may change what topics resolve.
    void valueDidChange(const QString &key) override;
    // A fresh record of the same class, without a document.
    virtual std::shared_ptr<VLDStyleSubRecord> makeEmptyRecord() const = 0;
    // The owner's key for this record ("fillStyle", "lineStyle", ...): the
    // first component of the key paths reported to the owner.
    virtual QString ownerKeyPathPrefix() const { return QString(); }
    // Clears the non-owning links through their undoable setters.
    virtual void clearOwnerLinks();

    // Observes each key on the record itself (no options, no user info); a
    // change is reported to the owner.  Call after the base startObserving.
    void observeKeysForOwner(const QStringList &keys);

    // --- Thumbnails -----------------------------------------------------------------

    // The topic node of the owning record when that record is a topic's view
    // record (VLDTopicMapView) and the document is a normal document (type
    // 1); none otherwise.  Only then are thumbnails refreshed.
    VLDTopicNode *thumbnailTopicNode() const;
    // Asks the document's thumbnails (VLThumbnailInvalidation) to redraw
    // every topic node of the owning topic's map (its root and all
    // descendants).
    void invalidateThumbnailsOfMap();
    // Asks it to redraw the owning topic alone, when its map belongs to a
    // document model root.
    void invalidateThumbnailOfTopic();
    // The refresh of the records whose children may inherit their values:
    // the whole map when `wholeMap`, else the owning topic alone.
    void invalidateThumbnails(bool wholeMap);

    // --- Reading helpers ----------------------------------------------------------

    // An attribute's text read as a number / boolean number / integer number
    // / text; a null QVariant (QString) for an absent or empty attribute.
    static QVariant numberAttribute(const ElementPtr &element, const QString &name);
    static QVariant booleanAttribute(const ElementPtr &element, const QString &name);
    static QVariant integerAttribute(const ElementPtr &element, const QString &name);
    static QString textAttribute(const ElementPtr &element, const QString &name);

    // --- Key-value forms ------------------------------------------------------------

    // A colour field as a QVariant: the VLThemedColor, or null for none.
    static QVariant colorVariant(const std::optional<VLThemedColor> &color);
    // A text field as a QVariant: null for a null text.
    static QVariant textVariant(const QString &text);
    // An empty text as the null text (no value).
    static QString emptyAsNull(const QString &text);
    // Reads the key-value form of a colour: a VLThemedColor, its attribute
    // text, or null / empty text for none.  Anything else is no colour: false,
    // with a warning in the record's class log, and `color` left alone (the
    // record keeps the colour it had).
    bool readColorValue(const QVariant &value, std::optional<VLThemedColor> &color) const;

    // --- Stored words outside the lists -----------------------------------------------
    //
    // A word a setter is given by code must be one of its list.  A word read
    // from the record's stored form (a damaged or newer file, a pasted
    // record) is kept as it stands instead, so that the file saves
    // unchanged: it is reported once per document, and the typed accessors
    // read it as the class default.  A record takes such a word back later
    // too (undo of a change away from it).
    //
    // Whether `word` for `key` may be kept although its list lacks it.
    bool keepsStoredWord(const QString &word, const QString &key);
    // Marks the record as reading its stored form while it lives.
    class StoredFormReading
    {
    public:
        explicit StoredFormReading(VLDStyleSubRecord &record);
        ~StoredFormReading();
        StoredFormReading(const StoredFormReading &) = delete;
        StoredFormReading &operator=(const StoredFormReading &) = delete;

    private:
        VLDStyleSubRecord &m_record;
        bool m_wasReading;
    };

public:
    // YES the first time `entry` is asked about for the document (a null
    // document counts as one), NO afterwards: what a damaged file holds is
    // reported once, not at every read.  Thread-safe.
    static bool reportOncePerDocument(const VLPersistentDocument *document, const QString &entry);

private:
    std::weak_ptr<VLDataObject> m_topicNodeStyle;
    // The "key=word" entries of the words kept that the lists lack; made
    // only when there is one.
    std::unique_ptr<QStringList> m_keptStoredWords;
    bool m_readingStoredForm = false;
};
