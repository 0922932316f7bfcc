#include "richtext/VLTextStorage.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStackTrace.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDTheme.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <limits>

VL_LOGGER(VLTextStorage)

const QString VLTextStorage::AttributePrefix = QStringLiteral("VLAttribute:");

namespace {

namespace A = VLTextAttribute;

const QStringList kConcreteFontAttributes = {
    QStringLiteral("windows-font-name"), QStringLiteral("windows-font-weight"), QStringLiteral("windows-font-style"),
    QStringLiteral("mac-font-family"),   QStringLiteral("mac-font-name"),       QStringLiteral("mac-font-face"),
    QStringLiteral("mac-font-display-name"), QStringLiteral("mac-font-weight"), QStringLiteral("mac-font-style")};

bool readsTrue(const QString &text)
{
    const QString word = text.trimmed();
    if (word.compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0
        || word.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    return word.toInt(&ok) == 1 && ok;
}

double readsDecimal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (ok)
        return value;
    // Leading number only, as the C library reads it.
    QString number;
    for (const QChar c : text.trimmed()) {
        if (c.isDigit() || c == u'.' || ((c == u'-' || c == u'+') && number.isEmpty()))
            number.append(c);
        else
            break;
    }
    return number.toDouble();
}

int codeForWord(const QString &word, const QStringList &words, const QList<int> &codes, int fallback)
{
    const int index = int(words.indexOf(word));
    return index < 0 ? fallback : codes.at(index);
}

int alignmentCode(const QString &word)
{
    return codeForWord(word, {"Left", "Right", "Center", "Justified", "Natural"}, {0, 1, 2, 3, 4}, 4);
}

int writingDirectionCode(const QString &word)
{
    return codeForWord(word, {"Natural", "LeftToRight", "RightToLeft"}, {-1, 0, 1}, -1);
}

int lineBreakCode(const QString &word)
{
    return codeForWord(word, {"WordWrap", "CharWrap", "Clip", "TruncateHead", "TruncateTail", "TruncateMiddle"},
                       {0, 1, 2, 3, 4, 5}, 0);
}

// Style word, pattern word and by-word flag as one line code.
int lineCode(const QVariantMap &attributes, const QString &prefix)
{
    static constexpr int ByWordMask = 0x8000;
    const auto value = [&](const QString &suffix) {
        return attributes.value(prefix + suffix).toString();
    };
    int code = codeForWord(value(QStringLiteral("-style")), {"None", "Single", "Thick", "Double"}, {0, 1, 2, 9}, 0);
    code += codeForWord(value(QStringLiteral("-pattern")), {"Solid", "Dot", "Dash", "DashDot", "DashDotDot"},
                        {0, 256, 512, 768, 1024}, 0);
    if (attributes.contains(prefix + QStringLiteral("-by-word")) && readsTrue(value(QStringLiteral("-by-word"))))
        code |= ByWordMask;
    return code;
}

QList<VLTabStop> tabStopsFromString(const QString &text, bool *valid)
{
    QList<VLTabStop> stops;
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        VLTabStop stop;
        switch (item.back().unicode()) {
        case 'L': stop.kind = VLTabStop::Left; break;
        case 'R': stop.kind = VLTabStop::Right; break;
        case 'C': stop.kind = VLTabStop::Center; break;
        case 'D': stop.kind = VLTabStop::Decimal; break;
        default: continue;
        }
        stop.location = readsDecimal(item.chopped(1));
        stops.append(stop);
    }
    *valid = !stops.isEmpty();
    return stops;
}

std::shared_ptr<VLThemedFont> themedFontValue(const QVariant &value)
{
    return value.canConvert<std::shared_ptr<VLThemedFont>>() ? value.value<std::shared_ptr<VLThemedFont>>() : nullptr;
}

} // namespace

QVariant VLTextStorage::nullMarker()
{
    return QVariant::fromValue(nullptr);
}

bool VLTextStorage::isNullMarker(const QVariant &value)
{
    return value.typeId() == QMetaType::Nullptr;
}

VLTextStorage::VLTextStorage()
{
    VLNotificationCenter::defaultCenter().addObserver(this, &VLTextStorage::reloadTheme,
                                                      QStringLiteral("ReloadThemeNotification"), nullptr);
    m_observing = true;
}

VLTextStorage::~VLTextStorage()
{
    stopObserving();
}

void VLTextStorage::stopObserving()
{
    if (!m_observing)
        return;
    VLNotificationCenter::defaultCenter().removeObserver(this);
    m_observing = false;
}

QFont VLTextStorage::userFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12.0);
    return font;
}

std::shared_ptr<VLDColorSet> VLTextStorage::derivedColorSetForNode(VLDTopicNode *node)
{
    const auto map = node ? node->derivedMap() : nullptr;
    return map ? map->derivedColorSet() : nullptr;
}

std::shared_ptr<VLDFontSet> VLTextStorage::derivedFontSetForNode(VLDTopicNode *node)
{
    const auto map = node ? node->derivedMap() : nullptr;
    return map ? map->derivedFontSet() : nullptr;
}

void VLTextStorage::reloadTheme(const VLNotification &)
{
    if (QCoreApplication::closingDown()) {
        m_colorSet.reset();
        m_fontSet.reset();
        return;
    }
    m_colorSet = derivedColorSetForNode(m_topicNode.get());
    m_fontSet = derivedFontSetForNode(m_topicNode.get());
}

void VLTextStorage::updateColorSetAndFontSet()
{
    if (!m_colorSet && m_topicNode) {
        VLLogWarn(QStringLiteral("Updating color set"));
        m_colorSet = derivedColorSetForNode(m_topicNode.get());
        VLLogWarn(QStringLiteral("Color set updated to %1").arg(quintptr(m_colorSet.get()), 0, 16));
    }
    if (!m_fontSet && m_topicNode) {
        VLLogWarn(QStringLiteral("Updating font set"));
        m_fontSet = derivedFontSetForNode(m_topicNode.get());
        VLLogWarn(QStringLiteral("Font set updated to %1").arg(quintptr(m_fontSet.get()), 0, 16));
    }
}

void VLTextStorage::setBaseAttributes(const std::optional<QVariantMap> &styleDictionary)
{
    if (!styleDictionary && !m_baseAttributes)
        return;
    if (styleDictionary && m_baseAttributes && *styleDictionary == *m_baseAttributes)
        return;
    m_baseAttributes.reset();
    const ElementPtr run = VLXMLElement::initWithName(QStringLiteral("text-run"));
    if (styleDictionary) {
        for (auto it = styleDictionary->cbegin(); it != styleDictionary->cend(); ++it) {
            if (!it.key().startsWith(AttributePrefix) || isNullMarker(it.value()))
                continue;
            const QString name = it.key().mid(AttributePrefix.size());
            if (name == A::themedKey(A::Font)) {
                const auto font = themedFontValue(it.value());
                const ElementPtr form = font ? font->freshXMLElementNamed(QStringLiteral("font")) : nullptr;
                if (!form)
                    continue;
                for (const VLXMLAttribute &attribute : form->attributes()) {
                    run->setAttribute(attribute.name == QStringLiteral("name") ? QStringLiteral("font-theme-name")
                                                                               : attribute.name,
                                      attribute.value);
                }
            } else {
                run->setAttribute(name, it.value().toString());
            }
        }
    }
    std::optional<QVariantMap> base = attributesFromXMLElement(run, m_currentBackgroundColor, 0.0);
    if (base)
        base->remove(AttributePrefix + QStringLiteral("font-color"));
    m_baseAttributes = base;
}

QFont VLTextStorage::workingBaseFont() const
{
    if (!m_baseAttributes)
        return userFont();
    QFont font = m_baseAttributes->contains(A::Font) ? m_baseAttributes->value(A::Font).value<QFont>() : userFont();
    if (const auto themed = themedFontValue(m_baseAttributes->value(A::themedKey(A::Font)))) {
        if (const auto face = themed->fontWithAttributes(font, m_fontSet.get())) {
            font = *face;
            const QString bold = AttributePrefix + QStringLiteral("bold");
            const QString italic = AttributePrefix + QStringLiteral("italic");
            if (m_baseAttributes->contains(bold))
                font.setBold(readsTrue(m_baseAttributes->value(bold).toString()));
            if (m_baseAttributes->contains(italic))
                font.setItalic(readsTrue(m_baseAttributes->value(italic).toString()));
        }
    }
    return font;
}

QVariant VLTextStorage::resolvedColor(const QString &text, const QColor &background, QVariantMap &result,
                                      const QString &attribute)
{
    const auto themed = VLThemedColor::themedColorFromAttributeRepresentation(text);
    if (!themed) {
        VLLogWarn(QStringLiteral("Unreadable colour \"%1\" for %2").arg(text, attribute));
        return {};
    }
    result.insert(A::themedKey(attribute), QVariant::fromValue(*themed));
    const QColor color = themed->colorWithColorSet(m_colorSet.get(), background);
    result.insert(attribute, color);
    return color;
}

std::optional<QVariantMap> VLTextStorage::attributesFromXMLElement(const ElementPtr &element,
                                                                   const QColor &backgroundColor, double pointSize)
{
    if (!element) {
        VLLogError(QStringLiteral("Element is a %1").arg(QStringLiteral("nil")));
        VLLogError(VLStackTrace::currentStackTrace());
        return std::nullopt;
    }
    m_currentBackgroundColor = backgroundColor;
    updateColorSetAndFontSet();
    QColor background = backgroundColor;
    const bool forced = pointSize > 0;

    QFont font = workingBaseFont();
    if (forced)
        font.setPointSizeF(pointSize);
    VLParagraphStyle paragraph;
    if (m_baseAttributes && m_baseAttributes->value(A::ParagraphStyle).canConvert<VLParagraphStyle>())
        paragraph = m_baseAttributes->value(A::ParagraphStyle).value<VLParagraphStyle>();
    QVariantMap result;
    if (m_baseAttributes) {
        for (auto it = m_baseAttributes->cbegin(); it != m_baseAttributes->cend(); ++it) {
            if (!it.key().startsWith(QStringLiteral("VLAttribute")))
                result.insert(it.key(), it.value());
        }
    }

    QVariantMap values;
    for (const VLXMLAttribute &attribute : element->attributes()) {
        if (attribute.name == QStringLiteral("xml:space") || attribute.name == QStringLiteral("space"))
            continue;
        values.insert(attribute.name, attribute.value);
        result.insert(AttributePrefix + attribute.name,
                      attribute.value == QStringLiteral("nil") ? nullMarker() : QVariant(attribute.value));
    }
    const auto has = [&values](const char *name) { return values.contains(QLatin1String(name)); };
    const auto text = [&values](const char *name) { return values.value(QLatin1String(name)).toString(); };

    // Font face, size and traits.
    std::shared_ptr<VLThemedFont> themedFont;
    if (has("font-theme-name")) {
        themedFont = VLThemedFont::themedFontNamed(text("font-theme-name"));
    } else if (std::any_of(kConcreteFontAttributes.cbegin(), kConcreteFontAttributes.cend(),
                           [&values](const QString &name) { return values.contains(name); })) {
        const ElementPtr form = VLXMLElement::initWithName(QStringLiteral("font"));
        for (const QString &name : kConcreteFontAttributes) {
            if (!values.contains(name))
                continue;
            QString value = values.value(name).toString();
            if (name.endsWith(QStringLiteral("-weight")))
                value = QString::number(int(readsDecimal(value)));
            form->setAttribute(name, value);
        }
        themedFont = VLThemedFont::objectWithXMLElement(form);
    }
    if (themedFont) {
        result.insert(A::themedKey(A::Font), QVariant::fromValue(themedFont));
        if (const auto face = themedFont->fontWithAttributes(font, m_fontSet.get()))
            font = *face;
    }
    if (forced)
        font.setPointSizeF(pointSize);
    else if (has("font-size") && readsDecimal(text("font-size")) > 0)
        font.setPointSizeF(readsDecimal(text("font-size")));
    if (has("bold"))
        font.setBold(readsTrue(text("bold")));
    if (has("italic"))
        font.setItalic(readsTrue(text("italic")));

    // Paragraph.
    if (has("alignment"))
        paragraph.alignment = alignmentCode(text("alignment"));
    if (has("base-writing-direction"))
        paragraph.baseWritingDirection = writingDirectionCode(text("base-writing-direction"));
    if (has("default-tab-interval"))
        paragraph.defaultTabInterval = readsDecimal(text("default-tab-interval"));
    if (has("first-line-head-indent"))
        paragraph.firstLineHeadIndent = readsDecimal(text("first-line-head-indent"));
    if (has("header-level"))
        paragraph.headerLevel = long(readsDecimal(text("header-level")));
    if (has("head-indent"))
        paragraph.headIndent = readsDecimal(text("head-indent"));
    if (has("hyphenation-factor"))
        paragraph.hyphenationFactor = readsDecimal(text("hyphenation-factor"));
    if (has("line-break-mode"))
        paragraph.lineBreakMode = lineBreakCode(text("line-break-mode"));
    if (!forced) {
        if (has("line-height-multiple"))
            paragraph.lineHeightMultiple = readsDecimal(text("line-height-multiple"));
        if (has("line-spacing"))
            paragraph.lineSpacing = readsDecimal(text("line-spacing"));
        if (has("maximum-line-height"))
            paragraph.maximumLineHeight = readsDecimal(text("maximum-line-height"));
        if (has("minimum-line-height"))
            paragraph.minimumLineHeight = readsDecimal(text("minimum-line-height"));
        if (has("paragraph-spacing"))
            paragraph.paragraphSpacing = readsDecimal(text("paragraph-spacing"));
        if (has("paragraph-spacing-before"))
            paragraph.paragraphSpacingBefore = readsDecimal(text("paragraph-spacing-before"));
    }
    if (has("tab-stops")) {
        bool valid = false;
        const QList<VLTabStop> stops = tabStopsFromString(text("tab-stops"), &valid);
        if (valid)
            paragraph.tabStops = stops;
    }
    if (has("tail-indent"))
        paragraph.tailIndent = readsDecimal(text("tail-indent"));
    if (has("tightening-factor-for-truncation"))
        paragraph.tighteningFactorForTruncation = readsDecimal(text("tightening-factor-for-truncation"));

    // Colours.
    if (!forced) {
        if (has("background-color")) {
            if (text("background-color") == QStringLiteral("nil")) {
                result.remove(A::BackgroundColor);
                result.remove(A::themedKey(A::BackgroundColor));
            } else {
                const QVariant color = resolvedColor(text("background-color"), background, result, A::BackgroundColor);
                if (color.isValid() && color.value<QColor>().isValid())
                    background = color.value<QColor>();
            }
        }
        if (has("font-color")) {
            if (text("font-color") == QStringLiteral("nil")) {
                result.insert(A::ForegroundColor, QColor(Qt::black));
                result.remove(A::themedKey(A::ForegroundColor));
            } else {
                resolvedColor(text("font-color"), background, result, A::ForegroundColor);
            }
        } else if (result.value(A::themedKey(A::ForegroundColor)).canConvert<VLThemedColor>()) {
            const VLThemedColor themed = result.value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>();
            result.insert(A::ForegroundColor, themed.colorWithColorSet(m_colorSet.get(), background));
        }
    }

    const int underline = lineCode(values, QStringLiteral("underline"));
    if (has("superscript"))
        result.insert(A::Superscript, readsDecimal(text("superscript")));
    if (has("ligatures")) {
        const int code = codeForWord(text("ligatures"), {"None", "Standard", "All"}, {0, 1, 2}, -1);
        if (code >= 0)
            result.insert(A::Ligature, code);
    }
    if (has("baseline-offset") && readsDecimal(text("baseline-offset")) != 0.0)
        result.insert(A::BaselineOffset, readsDecimal(text("baseline-offset")));
    if (has("kerning")) {
        if (text("kerning") == QStringLiteral("nil"))
            result.remove(A::Kern);
        else
            result.insert(A::Kern, readsDecimal(text("kerning")));
    }
    if (has("hyperlink")) {
        if (text("hyperlink") == QStringLiteral("nil"))
            result.remove(A::Link);
        else
            result.insert(A::Link, text("hyperlink"));
    }
    if (has("stroke-width"))
        result.insert(A::StrokeWidth, readsDecimal(text("stroke-width")));
    if (!forced) {
        for (const auto &[name, attribute] :
             {std::pair{"stroke-color", A::StrokeColor}, std::pair{"underline-color", A::UnderlineColor}}) {
            if (!has(name))
                continue;
            if (text(name) == QStringLiteral("nil")) {
                result.remove(attribute);
                result.remove(A::themedKey(attribute));
            } else {
                resolvedColor(text(name), background, result, attribute);
            }
        }
    }
    const int strikethrough = lineCode(values, QStringLiteral("strikethrough"));
    if (!forced) {
        if (has("strikethrough-color")) {
            if (text("strikethrough-color") == QStringLiteral("nil")) {
                result.remove(A::StrikethroughColor);
                result.remove(A::themedKey(A::StrikethroughColor));
            } else {
                resolvedColor(text("strikethrough-color"), background, result, A::StrikethroughColor);
            }
        }
        if (has("shadow-color")) {
            if (text("shadow-color") == QStringLiteral("nil")) {
                result.remove(A::Shadow);
                result.remove(A::themedKey(A::Shadow));
            } else if (has("shadow-radius") && has("shadow-x-offset") && has("shadow-y-offset")) {
                if (const auto themed = VLThemedColor::themedColorFromAttributeRepresentation(text("shadow-color"))) {
                    VLTextShadow shadow;
                    shadow.color = themed->colorWithColorSet(m_colorSet.get(), background);
                    shadow.blurRadius = readsDecimal(text("shadow-radius"));
                    shadow.offset = QPointF(readsDecimal(text("shadow-x-offset")), readsDecimal(text("shadow-y-offset")));
                    result.insert(A::Shadow, QVariant::fromValue(shadow));
                    result.insert(A::themedKey(A::Shadow), QVariant::fromValue(*themed));
                }
            }
        }
    }
    if (has("obliqueness"))
        result.insert(A::Obliqueness, readsDecimal(text("obliqueness")));
    if (has("expansion"))
        result.insert(A::Expansion, readsDecimal(text("expansion")));

    result.insert(A::Font, font);
    result.insert(A::ParagraphStyle, QVariant::fromValue(paragraph));
    result.insert(A::UnderlineStyle, underline);
    result.insert(A::StrikethroughStyle, strikethrough);

    if (forced) {
        for (auto it = result.begin(); it != result.end();) {
            if (it.key().startsWith(AttributePrefix) || it.key().endsWith(A::ThemedSuffix))
                it = result.erase(it);
            else
                ++it;
        }
    }
    return result;
}

VLAttributedString VLTextStorage::attributedStringFromTextRuns(const std::vector<ElementPtr> &runs,
                                                               const QColor &backgroundColor, double pointSize)
{
    m_currentBackgroundColor = backgroundColor;
    VLAttributedString result;
    for (const ElementPtr &run : runs) {
        const QVariantMap attributes = attributesFromXMLElement(run, backgroundColor, pointSize).value_or(QVariantMap());
        QString pending;
        for (const std::shared_ptr<VLXMLNode> &node : run->children()) {
            if (node->kind() == VLXMLNode::TextKind) {
                pending += node->stringValue();
                continue;
            }
            if (!node->isElement())
                continue;
            const QString name = node->name();
            if (name == QStringLiteral("p")) {
                pending += QLatin1Char('\n');
            } else if (name == QStringLiteral("br")) {
                pending += VLLineSeparatorCharacter;
            } else if (name == QStringLiteral("media-element")) {
                const ElementPtr media = node->asElement();
                const QString identifier = media->attributeForName(u"resource-ref");
                if (identifier.isEmpty()) {
                    VLLogError(QStringLiteral("No resource reference found for text attached resource"));
                    continue;
                }
                VLResourceManager *manager =
                    m_topicNode ? VLResourceManager::resourceManagerForDocument(m_topicNode->persistentDocument())
                                : nullptr;
                const auto resource = manager ? manager->findResourceById(identifier) : nullptr;
                if (!resource) {
                    VLLogError(QStringLiteral("Could not find resource with identifier %1").arg(identifier));
                    continue;
                }
                const QImage image = resource->image();
                if (image.isNull()) {
                    VLLogError(QStringLiteral("Could not find image resource at location %1").arg(resource->url()));
                    continue;
                }
                result.append(pending, attributes);
                pending.clear();
                QSize size = image.size();
                const double width = media->attributeForName(u"width").toDouble();
                const double height = media->attributeForName(u"height").toDouble();
                if (pointSize > 0)
                    size = QSize(qMax(1, qRound(image.width() * pointSize / qMax(1, image.height()))),
                                 qMax(1, qRound(pointSize)));
                else if (width != 0 && height != 0)
                    size = QSize(qMax(1, qRound(width)), qMax(1, qRound(height)));
                QImage shown = size == image.size() ? image
                                                    : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                VLTextAttachment attachment;
                QBuffer buffer(&attachment.fileContents);
                buffer.open(QIODevice::WriteOnly);
                if (!image.save(&buffer, "TIFF")) {
                    buffer.seek(0);
                    image.save(&buffer, "PNG");
                }
                attachment.fileName = identifier + QStringLiteral(".tiff");
                attachment.image = shown;
                result.append(QString(VLAttachmentCharacter),
                              {{A::Attachment, QVariant::fromValue(attachment)},
                               {AttributePrefix + QStringLiteral("resource-ref"), identifier}});
            } else {
                VLLogError(QStringLiteral("Unrecognized tag: %1 withValue: %2").arg(name, node->stringValue()));
            }
        }
        result.append(pending, attributes);
    }
    return result;
}

void VLTextStorage::regenerateFromXMLElement(const ElementPtr &element, const QColor &backgroundColor,
                                             double pointSize)
{
    if (!element) {
        m_minTextSize = 1000.0;
        m_regenerating = true;
        m_realStore = VLAttributedString();
        m_regenerating = false;
        return;
    }
    m_processingInternalUpdates = true;
    VLAttributedString result;
    std::vector<ElementPtr> runs;
    for (const ElementPtr &child : element->childElements()) {
        const QString name = child->name();
        if (name == QStringLiteral("text-run")) {
            runs.push_back(child);
        } else if (name == QStringLiteral("hyperlink")) {
            result.append(attributedStringFromTextRuns(runs, backgroundColor, pointSize));
            runs.clear();
            const QString urlText = child->attributeForName(u"url");
            // Tolerant parsing adds the percent escapes the text lacks.
            const QUrl url = urlText.isEmpty() ? QUrl() : QUrl(urlText, QUrl::TolerantMode);
            for (const ElementPtr &grouped : child->childElements())
                runs.push_back(grouped);
            const int start = result.length();
            result.append(attributedStringFromTextRuns(runs, backgroundColor, pointSize));
            runs.clear();
            const VLRange linked{start, result.length() - start};
            if (!url.isValid() || url.isEmpty() || linked.length == 0)
                continue;
            result.addAttribute(A::Link, url, linked);
            result.addAttribute(A::ToolTip,
                                VLLocalizedString("%@ (Command+Click to open)")
                                    .replace(QStringLiteral("%@"), QUrl::fromPercentEncoding(url.toEncoded())),
                                linked);
            result.addAttribute(A::Cursor, int(Qt::PointingHandCursor), linked);
            for (const QString &attribute : {A::ForegroundColor, A::UnderlineColor}) {
                QList<std::pair<VLRange, QColor>> changes;
                result.enumerateAttribute(A::themedKey(attribute), linked,
                                          [&](const QVariant &value, const VLRange &range, bool &) {
                                              if (!value.canConvert<VLThemedColor>())
                                                  return;
                                              const VLThemedColor themed = value.value<VLThemedColor>();
                                              changes.append({range, themed.isAutomatic()
                                                                         ? QColor(Qt::blue)
                                                                         : themed.colorWithColorSet(
                                                                               m_colorSet.get(), backgroundColor)});
                                          });
                for (const auto &[range, color] : changes)
                    result.addAttribute(attribute, color, range);
            }
        } else if (name == QStringLiteral("br") || name == QStringLiteral("p")) {
            const ElementPtr marker = VLXMLElement::initWithName(QStringLiteral("text-run"));
            marker->addChild(VLXMLElement::initWithName(name));
            runs.push_back(marker);
        }
    }
    result.append(attributedStringFromTextRuns(runs, backgroundColor, pointSize));

    m_regenerating = true;
    if (m_realStore != result)
        m_realStore = result;
    m_regenerating = false;

    if (pointSize <= 0) {
        double smallest = 1000.0;
        bool first = true;
        result.enumerateAttribute(A::Font, result.fullRange(), [&](const QVariant &value, const VLRange &, bool &) {
            if (first) {
                smallest = value.canConvert<QFont>() ? qMin(1000.0, value.value<QFont>().pointSizeF()) : 1000.0;
                first = false;
            } else if (value.canConvert<QFont>()) {
                smallest = qMin(smallest, value.value<QFont>().pointSizeF());
            }
        });
        m_minTextSize = smallest < 0.1 ? 1000.0 : smallest;
    }
    m_processingInternalUpdates = false;
}

void VLTextStorage::regenerateFromXMLElement(const ElementPtr &element)
{
    regenerateFromXMLElement(element, m_currentBackgroundColor, 0.0);
}

void VLTextStorage::regenerateSimplifiedFromXMLElement(const ElementPtr &element, double pointSize)
{
    regenerateFromXMLElement(element, QColor(Qt::white), pointSize);
}

QVariantMap VLTextStorage::attributesAtIndex(int index, VLRange *effectiveRange) const
{
    if (m_realStore.isEmpty()) {
        if (effectiveRange)
            *effectiveRange = {0, 0};
        return {};
    }
    if (index < 0 || index >= m_realStore.length()) {
        VLLogError(QStringLiteral("attributesAtIndex:%1 in string of length:%2").arg(index).arg(m_realStore.length()));
        VLLogError(QStringLiteral("Realstore: %1").arg(m_realStore.string()));
        if (effectiveRange)
            *effectiveRange = {m_realStore.length(), 0};
        return {};
    }
    return m_realStore.attributesAtIndex(index, effectiveRange);
}
