#pragma once

#include "model/MapDocumentFixture.h"

#include <QVariantMap>

namespace inspectortest {

// A map document and one inspector tab of the given class, which inspects
// the topic nodes a test hands it (then the event loop runs, so bound
// controls have read their values).
template <class Tab>
struct InspectorTabFixture : modeltest::MapDocumentFixture
{
    Tab tab;

    InspectorTabFixture(const char *className, const char *identifier)
        : tab(QVariantMap{{QStringLiteral("class"), QString::fromLatin1(className)},
                          {QStringLiteral("identifier"), QString::fromLatin1(identifier)}})
    {
    }

    void inspect(const QList<VLDTopicNode::NodePtr> &nodes)
    {
        QList<std::shared_ptr<VLObject>> objects;
        for (const auto &node : nodes)
            objects << node;
        tab.inspectObjects(objects);
        vltest::processEvents();
    }
};

} // namespace inspectortest
