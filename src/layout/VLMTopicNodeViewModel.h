#pragma once

#include "platform/VLObject.h"

#include <QColor>
#include <QList>
#include <QRectF>

#include <functional>
#include <memory>

class VLDTopicNode;
class VLMTopicShapeGeometry;
class VLPolygon;

// The view-side companion of one topic node on one canvas.  It owns the
// topic's shape model and turns the shape model's "OnModelChanged" into a
// layout invalidation ("LayoutInvalid").
//
// So far this holds what the shape models rely on: the node, the shape model
// made for the node's shape type, the tree of view models (through which a
// shape model reaches the view models of its node's descendants), the
// background colour its title is drawn on, and the events.  Observing the
// node's styles, colouring, user moves and the map view model come with the
// layout engine.
class VLMTopicNodeViewModel : public VLObject
{
    Q_OBJECT

public:
    using ViewModelPtr = std::shared_ptr<VLMTopicNodeViewModel>;
    using ShapeModelPtr = std::shared_ptr<VLMTopicShapeGeometry>;
    // Makes the shape model for a shape type (1 to 12; a boundary node gets
    // the boundary shape whatever the type) or answers none.  The shapes
    // layer installs it; tests install their own.
    using ShapeModelMaker = std::function<ShapeModelPtr(VLMTopicNodeViewModel &viewModel, int shapeType)>;

    VLMTopicNodeViewModel();
    ~VLMTopicNodeViewModel() override;

    // A view model for the node below the parent's (none for a root): made,
    // linked into the parent's children, with its shape model made.
    static ViewModelPtr initWithTopicNode(const std::shared_ptr<VLDTopicNode> &topicNode,
                                          VLMTopicNodeViewModel *parent);

    static void setShapeModelMaker(ShapeModelMaker maker);
    // The code of a shape type name ("Rectangle" 1 … "Custom" 12), 0 for none.
    static int shapeTypeCodeForName(const QString &name);

    VLDTopicNode *topicNode() const { return m_topicNode.get(); }
    std::shared_ptr<VLDTopicNode> sharedTopicNode() const { return m_topicNode; }
    VLMTopicNodeViewModel *parentTopicNodeViewModel() const { return m_parent; }
    const QList<ViewModelPtr> &children() const { return m_children; }
    // The view model of the node among this one's descendants (this one
    // included), or none.
    VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node);

    const ShapeModelPtr &topicShapeModel() const { return m_topicShapeModel; }
    int currentShapeType() const { return m_currentShapeType; }
    // Makes the shape model for the view record's shape type when it differs
    // from the current one; the new model takes over the attached parts of the
    // old one.
    void createShapeModel();
    // Puts a made shape model in place the same way (the maker's path).
    void setTopicShapeModel(const ShapeModelPtr &shapeModel, int shapeType);

    QList<std::shared_ptr<VLPolygon>> polygons();
    QRectF visualRect();
    QRectF hitTestRect();

    // The colour behind the topic's title; white until the topic colouring
    // computes it.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color) { m_backgroundColor = color; }

    // Raises "LayoutInvalid".
    void invalidateLayout();
    void invalidateColors() { m_isColorInvalid = true; }
    bool isColorInvalid() const { return m_isColorInvalid; }

    // Ends the shape model's observation and the children's, and leaves the
    // parent; safe to call more than once.
    void prepareForRemoval();

    void modelChangedForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                const QVariant &userInfo);

private:
    std::shared_ptr<VLDTopicNode> m_topicNode;
    VLMTopicNodeViewModel *m_parent = nullptr;
    QList<ViewModelPtr> m_children;
    ShapeModelPtr m_topicShapeModel;
    int m_currentShapeType = 0;
    QColor m_backgroundColor = Qt::white;
    bool m_isColorInvalid = true;
    bool m_removed = false;
};
