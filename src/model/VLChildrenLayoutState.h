#pragma once

#include "foundation/VLXMLProtocol.h"

#include <QPointF>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <vector>

// What the layout remembers about a node's children between passes: the
// layout angle of the last pass and, per layout group of a radial layout, the
// children's height and displacement.  A view record holds one and replaces
// it as a whole through its undoable setter; the state itself registers no
// undo and announces nothing.  Compared by identity.
//
// Each group is a dictionary with "name" (absent for the first group, "Left"
// for the second), "previousChildrenHeight" (a double) and
// "previousChildrenDisplacement" (the point's "%.5f,%.5f" text).
class VLChildrenLayoutState : public VLXMLProtocol
{
public:
    static const QString NameKey;                         // "name"
    static const QString PreviousChildrenHeightKey;       // "previousChildrenHeight"
    static const QString PreviousChildrenDisplacementKey; // "previousChildrenDisplacement"
    static const QString LeftGroupName;                   // "Left"

    // Angle 0, no groups.
    VLChildrenLayoutState();
    VLChildrenLayoutState(const VLChildrenLayoutState &) = delete;
    VLChildrenLayoutState &operator=(const VLChildrenLayoutState &) = delete;

    double previousLayoutAngle() const;
    void setPreviousLayoutAngle(double angle);

    // The group dictionaries, read and written as one value.
    QVariantList layoutGroupSets() const;
    void setLayoutGroupSets(const QVariantList &groups);

    // The first group (the first dictionary without a name); a setter appends
    // one when there is none.  Getters give 0 and (0, 0) for what is missing
    // or unreadable.
    double previousChildrenHeight() const;
    void setPreviousChildrenHeight(double height);
    QPointF previousChildrenDisplacement() const;
    void setPreviousChildrenDisplacement(const QPointF &displacement);
    // The same for the group named "Left".
    double previousChildrenHeightLeftSide() const;
    void setPreviousChildrenHeightLeftSide(double height);
    QPointF previousChildrenDisplacementLeftSide() const;
    void setPreviousChildrenDisplacementLeftSide(const QPointF &displacement);

    // The saved form: `previous-layout-angle` and, with groups, `layout-groups`
    // holding one `layout-group-state` per group.  Null for a null element.
    static std::shared_ptr<VLChildrenLayoutState> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const override;

    // The normal form: the angle and exactly two groups, the first unnamed,
    // the second "Left", each with both values; other groups are dropped.
    std::shared_ptr<VLChildrenLayoutState> copy() const;
    // Whether the element already is what freshXMLElementNamed would write
    // under its name (names, attributes in order, values, children), so that
    // a loaded record can keep its saved element.
    bool isWrittenAs(const std::shared_ptr<VLXMLElement> &element) const;

    // Enters the class into the XML value-class registry (once).
    static void registerValueClass();

private:
    // One group's dictionary, kept in fields: every view record of a large
    // map holds two groups, and dictionaries cost several times as much.
    struct Group
    {
        QString name;         // null: none (the first group)
        QString displacement; // null: none
        double height = 0;
        bool hasHeight = false;
        QVariantMap others; // keys of the dictionary besides the three
        // The displacement's point, read from its text on first use; dropped
        // whenever the text is written.
        mutable QPointF parsedDisplacement;
        mutable bool displacementParsed = false;
        void setDisplacement(QString text)
        {
            displacement = std::move(text);
            displacementParsed = false;
        }
        QVariantMap toMap() const;
        static Group fromMap(const QVariantMap &map);
    };

    const Group *group(const QString &name) const;
    double groupHeight(const QString &name) const;
    QPointF groupDisplacement(const QString &name) const;
    // The group named `name`, appended when there is none.
    Group &madeGroup(const QString &name);

    mutable std::mutex m_mutex;
    double m_previousLayoutAngle = 0;
    std::vector<Group> m_groups;
};
