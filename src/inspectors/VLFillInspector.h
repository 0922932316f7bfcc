#pragma once

#include "inspectors/VLInspector.h"
#include "platform/VLNotificationCenter.h"
#include "styles/VLThemedColor.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedWidget;
class VLGradientView;
class VLTextureImageView;
class VLThemedColorwell;

// The fill tab of the drawing group: whether and how the selected topics
// are filled (a solid colour, a two-colour gradient or a gradient of stops,
// each mode on a page of its own), the texture laid over the fill, the
// glossy highlight and whether children inherit the fill.  With no topic
// selected the window inspects the map, and the same controls edit the
// map's background.
//
// The colour wells and the mode shown follow the brush the canvas really
// paints the last topic with; the wells send their colours as actions to
// every edited object that answers them.  Every change is the model's own,
// undoable there.  Owned by its group's panel; main thread only.
class VLFillInspector : public VLInspector
{
    Q_OBJECT
    Q_PROPERTY(QVariant themedColor READ themedColorVariant)

public:
    explicit VLFillInspector(const QVariantMap &description);
    ~VLFillInspector() override;

    void inspectObjects(const QList<std::shared_ptr<VLObject>> &objects) override;
    void updateUI();
    void textureImageChanged();

    // The colour actions: the sender is a VLThemedColorView (its clicked
    // colour) or a VLThemedColor; anything else raises "Invalid new color in
    // fill color setting" (start / end gradient color setting).
    Q_INVOKABLE void updateSolidFillColor(const QVariant &sender);
    Q_INVOKABLE void updateStartGradientColor(const QVariant &sender);
    Q_INVOKABLE void updateEndGradientColor(const QVariant &sender);
    void changeFillMode(int mode);
    void swapBasicGradientColors();
    void makeBasicGradientVertical();
    void makeBasicGradientHorizontal();
    void swapAdvancedGradientColors();
    // Back to the inherited or theme fill: twelve values, then the texture
    // and the children-inherit flag; texture scale and opacity stay.
    void revertToDefaultFill();

    // The solid colour of the last edited object.
    std::optional<VLThemedColor> themedColor() const;

    VLThemedColorwell *solidFillColorWell() const { return m_solidFillColorWell; }
    VLThemedColorwell *startGradientColorWell() const { return m_startGradientColorWell; }
    VLThemedColorwell *endGradientColorWell() const { return m_endGradientColorWell; }
    QComboBox *fillModePopup() const { return m_fillModePopup; }
    QStackedWidget *fillModeTabView() const { return m_fillModeTabView; }
    QCheckBox *glossyCheckbox() const { return m_glossyCheckbox; }
    QCheckBox *childrenInheritCheckbox() const { return m_childrenInheritCheckbox; }
    VLGradientView *gradientView() const { return m_gradientView; }
    VLTextureImageView *textureWell() const { return m_textureWell; }

protected:
    QWidget *loadInterface() override;
    std::shared_ptr<VLObject> editedObjectFor(VLObject *inspected) const override;

private:
    QVariant themedColorVariant() const;
    // Sends the colour of the sender to every edited object.
    void sendColor(const QVariant &sender, const char *exceptionName,
                   void (*apply)(VLObject *object, const VLThemedColor &color));
    VLObject *lastObject() const;

    VLThemedColorwell *m_solidFillColorWell = nullptr;
    VLThemedColorwell *m_startGradientColorWell = nullptr;
    VLThemedColorwell *m_endGradientColorWell = nullptr;
    QCheckBox *m_glossyCheckbox = nullptr;
    QCheckBox *m_childrenInheritCheckbox = nullptr;
    QComboBox *m_fillModePopup = nullptr;
    QStackedWidget *m_fillModeTabView = nullptr;
    VLGradientView *m_gradientView = nullptr;
    VLTextureImageView *m_textureWell = nullptr;
    VLObserverToken m_textureToken;
};
