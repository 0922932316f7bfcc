#pragma once

#include "platform/VLObject.h"
#include "shapes/VLVGenericVisualProtocol.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>

// One clickable icon of a topic's action-item panel.  Its action is the name
// of an invokable method taking the item (`showNotesPanel`, …) sent to its
// target, or to the caller's fallback when it has none.
class VLVGenericActionItem : public VLObject, public VLVSizableVisualProtocol
{
    Q_OBJECT

public:
    VLVGenericActionItem();
    ~VLVGenericActionItem() override;

    void setTopicNodeViewModel(VLMTopicNodeViewModel *viewModel) override { m_topicNodeViewModel = viewModel; }
    VLMTopicNodeViewModel *topicNodeViewModel() const override { return m_topicNodeViewModel; }

    QString pluginIdentifier() const { return m_pluginIdentifier; }
    void setPluginIdentifier(const QString &identifier) { m_pluginIdentifier = identifier; }
    QObject *target() const { return m_target; }
    void setTarget(QObject *target) { m_target = target; }
    QByteArray action() const { return m_action; }
    void setAction(const QByteArray &action) { m_action = action; }
    // The icon by its name in the application's images, and the image itself
    // once the canvas has loaded it.
    QString imageName() const { return m_imageName; }
    void setImageName(const QString &name) { m_imageName = name; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size) override { m_size = size; }
    QString tooltip() const { return m_tooltip; }
    void setTooltip(const QString &tooltip) { m_tooltip = tooltip; }

    // Sends the action, with this item as its argument, to the target (else the
    // fallback) when that object has such an invokable method; otherwise
    // nothing happens.  Answers whether it was sent.
    bool performActionWithFallbackTarget(QObject *fallback);

private:
    VLMTopicNodeViewModel *m_topicNodeViewModel = nullptr;
    QString m_pluginIdentifier;
    QPointer<QObject> m_target;
    QByteArray m_action;
    QString m_imageName;
    QImage m_image;
    QSizeF m_size;
    QString m_tooltip;
};

Q_DECLARE_METATYPE(VLVGenericActionItem *)
