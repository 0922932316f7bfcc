#include "inspectors/VLThemedColorwell.h"

VLThemedColorwell::VLThemedColorwell(QWidget *parent) : VLColorWell(parent) {}

void VLThemedColorwell::setThemedColor(const VLThemedColor &color, const QColor &resolved)
{
    m_themedColor = color;
    if (resolved.isValid())
        setColor(resolved);
}

void VLThemedColorwell::takeColorFromPanel(const QColor &color)
{
    const std::optional<VLThemedColor> themed = VLThemedColor::themedColorForColor(color);
    if (!themed)
        return;
    m_themedColor = *themed;
    setColor(color);
    sendAction(actionValue());
}
