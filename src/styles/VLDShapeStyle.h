#pragma once

#include "styles/VLCornerStyle.h"
#include "styles/VLDStyleSubRecord.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The outline shape of a topic and the shape of the boundary drawn around
// its branch: the topic's shape type, corner amount, per-corner styles of a
// "Custom" shape and cloud seed index; the boundary's shape type, margin,
// corner amount and cloud seed index; and whether the topic's children take
// the topic-shape values as their own.  Saved as the child `shape-style` of
// the topic's style:
//
//   <shape-style>
//     <boundary-shape-style cloud-seed-index="3" margin="8" type="Cloud"/>
//     <topic-shape-style children-inherit-values="False" type="Custom">
//       <corner-styles><corner-style name="Rounded"/><corner-style name="Square" amount="4.000000"/>…
//       </corner-styles>
//     </topic-shape-style>
//   </shape-style>
//
// Every value is optional (a null text or QVariant; numbers are doubles,
// cloud seed indexes 64-bit integers, the flag a bool).  A group's child is
// made the first time one of its setters runs, even when it clears a value.
class VLDShapeStyle : public VLDStyleSubRecord
{
    Q_OBJECT
    Q_PROPERTY(QVariant boundaryCloudSeedIndex READ boundaryCloudSeedIndex WRITE setBoundaryCloudSeedIndex)
    Q_PROPERTY(QVariant boundaryCornerAmount READ boundaryCornerAmount WRITE setBoundaryCornerAmount)
    Q_PROPERTY(QVariant boundaryMargin READ boundaryMargin WRITE setBoundaryMargin)
    Q_PROPERTY(QString boundaryShapeType READ boundaryShapeType WRITE setBoundaryShapeType)
    Q_PROPERTY(QVariant childrenInheritValues READ childrenInheritValues WRITE setChildrenInheritValues)
    Q_PROPERTY(QVariant cloudSeedIndex READ cloudSeedIndex WRITE setCloudSeedIndex)
    Q_PROPERTY(QVariant cornerStyles READ cornerStylesValue WRITE setCornerStylesValue)
    Q_PROPERTY(QVariant shapeCornerAmount READ shapeCornerAmount WRITE setShapeCornerAmount)
    Q_PROPERTY(QString shapeType READ shapeType WRITE setShapeType)

public:
    explicit VLDShapeStyle(Passkey passkey);
    ~VLDShapeStyle() override;

    // An empty record whose element is `shape-style`.
    static std::shared_ptr<VLDShapeStyle> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDShapeStyle> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // Reads both groups through the setters; a missing group clears its
    // values (and so makes its child).  A stored shape word outside the
    // record's lists raises "ShapeType" / "BoundaryShapeType"; a word the
    // record keeps but the canvas cannot draw is logged as a warning.  Cloud
    // seed indexes outside 0...19 are brought into that range (logged).
    void populateFromElement() override;

    // --- Values: undoable, each rewrites its attribute --------------------------------------

    QVariant boundaryCloudSeedIndex() const { return m_boundaryCloudSeedIndex; }
    void setBoundaryCloudSeedIndex(const QVariant &index);
    QVariant boundaryCornerAmount() const { return m_boundaryCornerAmount; }
    void setBoundaryCornerAmount(const QVariant &amount);
    QVariant boundaryMargin() const { return m_boundaryMargin; }
    void setBoundaryMargin(const QVariant &margin);
    QString boundaryShapeType() const { return m_boundaryShapeType; }
    // An empty text is none; a word not in boundaryShapeTypes() raises
    // "BoundaryShapeType" before anything changes.
    void setBoundaryShapeType(const QString &boundaryShapeType);
    QVariant childrenInheritValues() const { return m_childrenInheritValues; }
    void setChildrenInheritValues(const QVariant &childrenInheritValues);
    QVariant cloudSeedIndex() const { return m_cloudSeedIndex; }
    void setCloudSeedIndex(const QVariant &index);
    const std::optional<VLCornerStyleList> &cornerStyles() const { return m_cornerStyles; }
    // Keeps a copy of the list (the corner styles themselves are shared).
    void setCornerStyles(const std::optional<VLCornerStyleList> &cornerStyles);
    QVariant cornerStylesValue() const;
    void setCornerStylesValue(const QVariant &value);
    QVariant shapeCornerAmount() const { return m_shapeCornerAmount; }
    void setShapeCornerAmount(const QVariant &amount);
    QString shapeType() const { return m_shapeType; }
    // An empty text is none; a word not in shapeTypes() raises "ShapeType"
    // before anything changes.
    void setShapeType(const QString &shapeType);

    // --- Comparison ----------------------------------------------------------------------------

    // The shape type; corner styles, corner amount and cloud seed index only
    // where the effective shape type uses them (or the own type is absent);
    // boundary type and margin; boundary corner amount and cloud seed index
    // where the effective boundary type uses them; the inherit flag.
    bool isEqualToShapeStyle(const VLDataObject *other) const;
    bool isEqual(const VLDataObject *other) const override { return isEqualToShapeStyle(other); }
    QVariant defaultValue(const QString &key) const override { return defaultValueForKey(key); }

    // "<object> (empty shape style)", "<object>: <shape, boundary boundary>",
    // "<object>: boundary boundary" or "<object>: shape".
    QString description() const override;

    // Reports changes of shape type, corner styles and amount, boundary type,
    // margin and corner amount to the owner ("shapeStyle." + key).
    void startObserving() override;

    // --- Class operations -----------------------------------------------------------------------

    // shapeType "Line", cornerStyles none, shapeCornerAmount 5,
    // boundaryShapeType "RoundedOutline", boundaryMargin 5,
    // boundaryCornerAmount 5, cloud seed indexes 0, childrenInheritValues
    // false.  Any other key raises "Unknown key exception".
    static QVariant defaultValueForKey(const QString &key);

    // The words the record accepts.
    static const QStringList &shapeTypes();
    static const QStringList &boundaryShapeTypes();
    // Whether the canvas has a shape for the topic shape word (every accepted
    // word but "AngledRectangle").
    static bool isDrawableShapeType(const QString &shapeType);
    // The word the canvas draws for a stored word: the word itself when it can
    // be drawn, none for none, otherwise the class default "Line" (with a
    // warning, once per word).  The stored word stays in the record and its
    // file.  Safe on any thread.
    static QString drawableShapeType(const QString &shapeType);

    // The cloud seed tables: 16 topic seeds and 20 boundary seeds.
    static const QList<qint64> &topicCloudSeeds();
    static const QList<qint64> &boundaryCloudSeeds();
    // The seed at the index, the index brought into the table's range first
    // (below 0: the first entry, past the end: the last).
    static qint64 topicCloudSeedForIndex(qint64 index);
    static qint64 boundaryCloudSeedForIndex(qint64 index);
    // The range the accessors clamp an index to when it is set: 0...19.
    static qint64 clampedCloudSeedIndex(qint64 index);

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;
    std::shared_ptr<VLDStyleSubRecord> makeEmptyRecord() const override;
    QString ownerKeyPathPrefix() const override { return QStringLiteral("shapeStyle"); }

private:
    enum class Refresh { Topic, Map, ByInheritFlag };
    template <class Arg, class Form>
    void setGroupAttribute(void (VLDShapeStyle::*setter)(Arg), const QString &key, std::decay_t<Arg> &field,
                           const std::decay_t<Arg> &value, const QString &groupName, const QString &attributeName,
                           Form form, Refresh refresh);
    void refreshThumbnails(Refresh refresh);
    QVariant cloudSeedIndexFromFile(const QVariant &index, const QString &what) const;

    QVariant m_boundaryCloudSeedIndex;
    QVariant m_boundaryCornerAmount;
    QVariant m_boundaryMargin;
    QString m_boundaryShapeType;
    QVariant m_childrenInheritValues;
    QVariant m_cloudSeedIndex;
    std::optional<VLCornerStyleList> m_cornerStyles;
    QVariant m_shapeCornerAmount;
    QString m_shapeType;
};
