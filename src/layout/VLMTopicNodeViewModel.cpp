#include "layout/VLMTopicNodeViewModel.h"

#include "foundation/VLKVONotification.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"

#include "styles/VLDShapeStyle.h"

#include <QCoreApplication>

namespace {

VLMTopicNodeViewModel::ShapeModelMaker &topicNodeViewModelMaker()
{
    static VLMTopicNodeViewModel::ShapeModelMaker maker;
    return maker;
}

} // namespace

VLMTopicNodeViewModel::VLMTopicNodeViewModel() = default;

VLMTopicNodeViewModel::~VLMTopicNodeViewModel()
{
    prepareForRemoval();
}

VLMTopicNodeViewModel::ViewModelPtr VLMTopicNodeViewModel::initWithTopicNode(
    const std::shared_ptr<VLDTopicNode> &topicNode, VLMTopicNodeViewModel *parent)
{
    auto viewModel = std::make_shared<VLMTopicNodeViewModel>();
    viewModel->m_topicNode = topicNode;
    viewModel->m_parent = parent;
    if (parent)
        parent->m_children.append(viewModel);
    viewModel->createShapeModel();
    return viewModel;
}

void VLMTopicNodeViewModel::setShapeModelMaker(ShapeModelMaker maker)
{
    topicNodeViewModelMaker() = std::move(maker);
}

int VLMTopicNodeViewModel::shapeTypeCodeForName(const QString &name)
{
    static const QStringList names{QStringLiteral("Rectangle"),          QStringLiteral("Line"),
                                   QStringLiteral("Flexiline"),          QStringLiteral("Oval"),
                                   QStringLiteral("Cloud"),              QStringLiteral("ParallelogramLeft"),
                                   QStringLiteral("ParallelogramRight"), QStringLiteral("RoundedRectangle"),
                                   QStringLiteral("ChamferedRectangle"), QStringLiteral("ArrowLeft"),
                                   QStringLiteral("ArrowRight"),         QStringLiteral("Custom")};
    return int(names.indexOf(name)) + 1;
}

VLMTopicNodeViewModel *VLMTopicNodeViewModel::topicNodeViewModelForTopicNode(const VLDTopicNode *node)
{
    if (m_topicNode.get() == node)
        return this;
    for (const ViewModelPtr &child : m_children) {
        if (VLMTopicNodeViewModel *found = child->topicNodeViewModelForTopicNode(node))
            return found;
    }
    return nullptr;
}

void VLMTopicNodeViewModel::createShapeModel()
{
    const auto view = m_topicNode ? m_topicNode->view() : nullptr;
    // A shape the document names but this version cannot draw is drawn as the
    // default shape (the style reports it).
    const QString name = VLDShapeStyle::drawableShapeType(
        view ? view->getStylePropertyForKeyPath(QStringLiteral("shapeStyle.shapeType")).toString() : QString());
    const int type = shapeTypeCodeForName(name);
    if (type == m_currentShapeType && m_topicShapeModel)
        return;
    const ShapeModelMaker &maker = topicNodeViewModelMaker();
    setTopicShapeModel(maker ? maker(*this, type) : nullptr, type);
}

void VLMTopicNodeViewModel::setTopicShapeModel(const ShapeModelPtr &shapeModel, int shapeType)
{
    const ShapeModelPtr old = m_topicShapeModel;
    if (old) {
        old->removeObserver(this, VLShapeModelChangedEvent, &VLMTopicNodeViewModel::modelChangedForKeyPath);
        if (shapeModel)
            shapeModel->moveAttachedPartsFrom(old.get());
        old->stopObserving();
    }
    m_topicShapeModel = shapeModel;
    invalidateColors();
    m_currentShapeType = shapeType;
    if (m_topicShapeModel)
        m_topicShapeModel->addObserver(this, VLShapeModelChangedEvent,
                                       &VLMTopicNodeViewModel::modelChangedForKeyPath);
}

QList<std::shared_ptr<VLPolygon>> VLMTopicNodeViewModel::polygons()
{
    return m_topicShapeModel ? m_topicShapeModel->polygons() : QList<std::shared_ptr<VLPolygon>>();
}

QRectF VLMTopicNodeViewModel::visualRect()
{
    return m_topicShapeModel ? m_topicShapeModel->visualRect() : QRectF();
}

QRectF VLMTopicNodeViewModel::hitTestRect()
{
    return m_topicShapeModel ? m_topicShapeModel->hitTestRect() : QRectF();
}

void VLMTopicNodeViewModel::invalidateLayout()
{
    if (QCoreApplication::closingDown())
        return;
    raiseWindowsStyleEventWithName(QStringLiteral("LayoutInvalid"));
}

void VLMTopicNodeViewModel::modelChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                   const QVariant &)
{
    invalidateColors();
    invalidateLayout();
}

void VLMTopicNodeViewModel::prepareForRemoval()
{
    if (m_removed)
        return;
    m_removed = true;
    // Leaving the parent may drop the last holder: keep this alive until done.
    ViewModelPtr keptAlive;
    if (m_parent) {
        for (qsizetype i = 0; i < m_parent->m_children.size(); ++i) {
            if (m_parent->m_children.at(i).get() == this) {
                keptAlive = m_parent->m_children.takeAt(i);
                break;
            }
        }
        m_parent = nullptr;
    }
    if (m_topicShapeModel) {
        m_topicShapeModel->removeObserver(this, VLShapeModelChangedEvent,
                                          &VLMTopicNodeViewModel::modelChangedForKeyPath);
        m_topicShapeModel->stopObserving();
        m_topicShapeModel.reset();
    }
    const QList<ViewModelPtr> children = m_children;
    for (const ViewModelPtr &child : children)
        child->prepareForRemoval();
    m_children.clear();
}
