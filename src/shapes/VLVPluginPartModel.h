/*
 * Declares a part that shares ownership of one visual element and carries an identifier next to
 * it. The element can be replaced at any time without touching the size.
 */
#pragma once

#include "shapes/VLVPartsPlaceholder.h"

class VLVGenericVisualProtocol;

// One element a plugin shows in a panel of the topic.
class VLVPluginPartModel : public VLVPartsPlaceholder
{
    Q_OBJECT

public:
    explicit VLVPluginPartModel(std::shared_ptr<VLVGenericVisualProtocol> element);
    ~VLVPluginPartModel() override;
    static std::shared_ptr<VLVPluginPartModel> initWithUIElement(std::shared_ptr<VLVGenericVisualProtocol> element);

    const std::shared_ptr<VLVGenericVisualProtocol> &element() const { return m_element; }
    void setElement(std::shared_ptr<VLVGenericVisualProtocol> element) { m_element = std::move(element); }
    QString vlObjectId() const { return m_vlObjectId; }
    void setVlObjectId(const QString &identifier) { m_vlObjectId = identifier; }
    bool isSizeCalculated() const { return m_isSizeCalculated; }
    // Marks the size as calculated.
    QSizeF size() const override;

private:
    // False until size() is first called. Replacing the element or storing another size does not
    // reset it. It is mutable because size() is const.
    mutable bool m_isSizeCalculated = false;
    std::shared_ptr<VLVGenericVisualProtocol> m_element;
    QString m_vlObjectId;
};
