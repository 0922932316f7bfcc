#pragma once

#include "platform/VLObject.h"

#include <QPointer>
#include <QSizeF>
#include <QString>

#include <memory>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QWidget;
class VLDMap;
class VLDTopicNode;
class VLNotification;
class VLSCanvasView;
class VLVTopicNodeVisual;

// The controller of one map canvas.  The window makes one per map tab;
// printing, export, the image renderer and the theme chooser make their own
// off-screen ones (immediate layout, a drawing mode other than 0).  Ask for the
// view first (`loadView`), then set the map (`setRepresentedObject`).
class VLCanvasViewController : public VLObject
{
    Q_OBJECT

public:
    VLCanvasViewController();
    ~VLCanvasViewController() override;

    // initWithNibName:bundle:forceImmediateLayoutPropagation: (every creator
    // passes "VLSCanvasView").
    static std::shared_ptr<VLCanvasViewController> initWithNibName(const QString &nibName, bool immediateLayout);

    // Builds the view: the canvas above the placard with the zoom controls.
    void loadView();
    // The container (owned by its Qt parent once placed in a window; owned by
    // this controller until then).
    QWidget *view() const;
    bool vlViewIsLoaded() const { return m_vlViewIsLoaded; }
    VLSCanvasView *mapView() const;
    QWidget *placard() const;
    // The zoom pop-up's items carry tags as their data: a positive tag is a
    // zoom level in percent; the negative ones fit the map or the selection,
    // or swap the field (hidden until then) in for the pop-up.
    enum ZoomTag { ZoomToFitMapTag = -1, ZoomToFitSelectionTag = -2, ZoomTypeValueTag = -3 };
    QComboBox *zoomPopupButton() const;
    QDoubleSpinBox *zoomTextField() const;

    // The map shown; setting it rebinds the canvas (once the view is loaded).
    VLDMap *map() const { return m_representedObject.get(); }
    const std::shared_ptr<VLDMap> &representedObject() const { return m_representedObject; }
    void setRepresentedObject(const std::shared_ptr<VLDMap> &map);
    QString description() const override;

    int drawingMode() const { return m_drawingMode; }
    void setDrawingMode(int mode) { m_drawingMode = mode; }
    bool immediateLayout() const { return m_immediateLayout; }
    bool disableSettingFirstResponder() const { return m_disableSettingFirstResponder; }
    void setDisableSettingFirstResponder(bool disable) { m_disableSettingFirstResponder = disable; }
    QSizeF fixedMapSize() const { return m_fixedMapSize; }
    void setFixedMapSize(const QSizeF &size) { m_fixedMapSize = size; }

    // --- Editing ----------------------------------------------------------------------
    VLVTopicNodeVisual *editingVisual() const;
    void finishEditingVisual();
    void finishEditingVisualSettingFirstResponder(bool setFirstResponder);

    // --- Layout and visuals -----------------------------------------------------------
    void layoutSynchronously();
    void layoutSynchronouslyForcingImmediateProcessing();
    VLVTopicNodeVisual *visualForTopicNode(VLDTopicNode *node) const;
    QList<VLVTopicNodeVisual *> visualsForTopicNodes(const QList<VLDTopicNode *> &nodes) const;

    // --- Menu commands (the sender's data may name the topic node) -----------------
    void setTextVerticalPositionTop(QAction *sender = nullptr);
    void setTextVerticalPositionMiddle(QAction *sender = nullptr);
    void setTextVerticalPositionBottom(QAction *sender = nullptr);
    void includeShapeInLayout(QAction *sender = nullptr);
    void ignoreShapeInLayout(QAction *sender = nullptr);
    void bringShapeToFront(QAction *sender = nullptr);
    void sendShapeToBack(QAction *sender = nullptr);
    // The node a command acts on: the sender's represented node, else the last
    // selected node; none when neither exists.
    VLDTopicNode *targetNodeForSender(QAction *sender) const;

    // --- Zoom and scroll across a rebuild of the tabs ---------------------------------
    void saveScrollAndZoomInfo();
    void restoreScrollAndZoomInfo();

private:
    void finishEditingVisualNotification(const VLNotification &notification);
    void finishEditingVisualWithoutSettingFirstResponderNotification(const VLNotification &notification);

    int m_drawingMode = 0;
    bool m_immediateLayout = false;
    bool m_disableSettingFirstResponder = false;
    QSizeF m_fixedMapSize;
    bool m_vlViewIsLoaded = false;
    std::shared_ptr<VLDMap> m_representedObject;
    QPointer<QWidget> m_view;
    QPointer<VLSCanvasView> m_canvas;
    QPointer<QWidget> m_placard;
    QPointer<QComboBox> m_zoomPopupButton;
    QPointer<QDoubleSpinBox> m_zoomTextField;
};
