#pragma once

#include "platform/VLColorPanel.h"
#include "styles/VLThemedColor.h"

// The colour wells of the inspectors: a colour well holding a themed colour.
// A colour the colour panel sends while the well is active becomes a fixed
// themed colour and goes to the target as the well's action, with the
// themed colour as its argument (a QVariant holding a VLThemedColor).
//
// The text inspector's well sends "updateTextColor:"; the canvas and the
// title editor recognise that action as "the colour is meant for the
// selected text".
class VLThemedColorwell : public VLColorWell
{
    Q_OBJECT

public:
    explicit VLThemedColorwell(QWidget *parent = nullptr);

    VLThemedColor themedColor() const { return m_themedColor; }
    // Shows the themed colour, resolved with the well's current colour set
    // when the caller gives the resolved colour.
    void setThemedColor(const VLThemedColor &color, const QColor &resolved = QColor());

    static QString updateTextColorAction() { return QStringLiteral("updateTextColor:"); }

protected:
    void takeColorFromPanel(const QColor &color) override;
    QVariant actionValue() const override { return QVariant::fromValue(m_themedColor); }

private:
    VLThemedColor m_themedColor = VLThemedColor::automaticColor();
};
