#pragma once

// The names the style record's sections share: forward declarations of the
// records and values a topic-node style links or answers, and the list types
// of its typed values.

#include "styles/VLThemedColor.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class VLDataObject;
class VLDTopicNode;
class VLDTopicNodeStyle;
class VLPersistentDocument;
class VLXMLElement;
class VLDColoringModeStyle;
class VLDConnectionStyle;
class VLDEffectStyle;
class VLDFillStyle;
class VLDLayoutStyle;
class VLDLineStyle;
class VLDOutlineStyle;
class VLDShapeStyle;
class VLDResource;
class VLCornerStyle;
class VLOutlineNumberFormatItem;
class VLProportionAndColorHolder;
class QImage;

using VLColorStopList = QList<std::shared_ptr<VLProportionAndColorHolder>>;
using VLCornerStyleList = QList<std::shared_ptr<VLCornerStyle>>;
using VLOutlineFormatList = QList<std::shared_ptr<VLOutlineNumberFormatItem>>;
