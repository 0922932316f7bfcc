#include "styles/VLDTheme.h"

#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLXML.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"

#include <QFile>

VL_LOGGER(VLDTheme)

using Self = VLDTheme;

const QString VLDefaultThemeId = QStringLiteral("c86c7b17-c55f-42c8-956c-ccde466a5115");

namespace {

const QString ThemeElementName = QStringLiteral("theme");
const QString ColorSetName = QStringLiteral("color-set");
const QString FontSetName = QStringLiteral("font-set");
const QString IdName = QStringLiteral("id");
// A theme's XML is small; anything larger is not a theme.
constexpr qint64 MaximumThemeXMLSize = 64 * 1024 * 1024;
const QString NameName = QStringLiteral("name");

// The slots compared as XML until their records exist (boundary styles take
// no part in the comparison).
const QStringList ComparedSlots = {
    QStringLiteral("notes-text-style"),     QStringLiteral("background-style"),
    QStringLiteral("callout-style"),        QStringLiteral("floating-topic-style"),
    QStringLiteral("link-line-style"),      QStringLiteral("root-topic-style"),
};

bool sameChild(const std::shared_ptr<VLXMLElement> &a, const std::shared_ptr<VLXMLElement> &b, const QString &name)
{
    const auto left = VLXML::elementForName(a, name);
    const auto right = VLXML::elementForName(b, name);
    if (!left || !right)
        return !left && !right;
    return left->isEqual(*right);
}

} // namespace

VLDTheme::VLDTheme(Passkey passkey)
    : VLDataObject(passkey)
{
}

VLDTheme::~VLDTheme() = default;

std::shared_ptr<VLDTheme> VLDTheme::initWithDocument(VLPersistentDocument *document)
{
    return initWithDocument(document, false);
}

std::shared_ptr<VLDTheme> VLDTheme::initWithDocument(VLPersistentDocument *document, bool generatingDefaultTheme)
{
    auto theme = makeWithDocument<VLDTheme>(document);
    if (generatingDefaultTheme)
        theme->generateDefaultTheme();
    return theme;
}

std::shared_ptr<VLDTheme> VLDTheme::initWithElement(const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDTheme>(element, document);
}

void VLDTheme::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    element()->setName(ThemeElementName);
    m_vlObjectId = generateUUID();
    writeAttribute(IdName, m_vlObjectId);
}

void VLDTheme::generateDefaultTheme()
{
    setName(QStringLiteral("Basic"));
    const ColorSetPtr colors = VLDColorSet::initWithDocument(persistentDocument());
    colors->setName(QStringLiteral("Business Blue"));
    for (const QString &text : VLDColorSet::standardColorTexts()) {
        VLCalibratedColor color;
        if (VLCalibratedColor::fromHexARGB(text, &color))
            colors->addBaseColor(color);
    }
    setColorSet(colors);
    setDefaultVlObjectId();
}

void VLDTheme::populateFromElement()
{
    const QString identifier = attributeValue(IdName);
    if (!identifier.isEmpty())
        m_vlObjectId = identifier;
    if (identifier != m_vlObjectId)
        writeAttribute(IdName, m_vlObjectId);
    m_name = attributeValue(NameName);
    if (const ElementPtr colors = childElement(ColorSetName)) {
        const ColorSetPtr colorSet = VLDColorSet::initWithElement(colors, persistentDocument());
        m_colorSet = colorSet;
        if (colorSet)
            colorSet->startObserving();
    } else {
        m_colorSet.reset();
    }
    if (const ElementPtr fonts = childElement(FontSetName)) {
        const FontSetPtr fontSet = VLDFontSet::initWithElement(fonts, persistentDocument());
        m_fontSet = fontSet;
        if (fontSet)
            fontSet->startObserving();
    } else {
        m_fontSet.reset();
    }
}

void VLDTheme::prepareForDeletion()
{
    if (isBeingRemoved())
        return;
    setColorSet(nullptr);
    setFontSet(nullptr);
    VLDataObject::prepareForDeletion();
}

void VLDTheme::setVlObjectId(const QString &identifier)
{
    setAttributeValue(&Self::setVlObjectId, QStringLiteral("vlObjectId"), m_vlObjectId, identifier, IdName,
                      VLAttributeForm::text);
}

void VLDTheme::setDefaultVlObjectId()
{
    setVlObjectId(VLDefaultThemeId);
}

void VLDTheme::setName(const QString &name)
{
    setAttributeValue(&Self::setName, QStringLiteral("name"), m_name, name, NameName, VLAttributeForm::text);
}

void VLDTheme::setColorSet(const ColorSetPtr &colorSet)
{
    if (colorSet == m_colorSet)
        return;
    const QString key = QStringLiteral("colorSet");
    willChangeValueForKey(key);
    registerUndo<Self>(key, [old = m_colorSet](Self &self) { self.setColorSet(old); });
    if (m_colorSet)
        m_colorSet->prepareForDeletion();
    m_colorSet = colorSet;
    if (colorSet) {
        colorSet->setPersistentDocument(persistentDocument());
        colorSet->startObserving();
    }
    writeChildElement(ColorSetName, colorSet ? colorSet->element() : nullptr);
    didChangeValueForKey(key);
}

void VLDTheme::setFontSet(const FontSetPtr &fontSet)
{
    if (fontSet == m_fontSet)
        return;
    const QString key = QStringLiteral("fontSet");
    willChangeValueForKey(key);
    registerUndo<Self>(key, [old = m_fontSet](Self &self) { self.setFontSet(old); });
    if (m_fontSet)
        m_fontSet->prepareForDeletion();
    m_fontSet = fontSet;
    if (fontSet) {
        fontSet->setPersistentDocument(persistentDocument());
        fontSet->startObserving();
    }
    writeChildElement(FontSetName, fontSet ? fontSet->element() : nullptr);
    didChangeValueForKey(key);
}

bool VLDTheme::isEqualToTheme(const VLDTheme *other, bool ignoreId) const
{
    if (!other)
        return false;
    if (other == this)
        return true;
    if (!ignoreId)
        return !m_vlObjectId.isEmpty() && m_vlObjectId == other->m_vlObjectId;
    if (m_name != other->m_name && !(m_name.isEmpty() && other->m_name.isEmpty()))
        return false;
    if (bool(m_colorSet) != bool(other->m_colorSet)
        || (m_colorSet && !m_colorSet->isEqualToColorSet(other->m_colorSet.get(), true)))
        return false;
    if (bool(m_fontSet) != bool(other->m_fontSet)
        || (m_fontSet && !m_fontSet->isEqualToFontSet(other->m_fontSet.get(), true)))
        return false;
    for (const QString &slot : ComparedSlots)
        if (!sameChild(element(), other->element(), slot))
            return false;
    return true;
}

bool VLDTheme::isEqual(const VLDataObject *other) const
{
    return isEqualToTheme(qobject_cast<const VLDTheme *>(other), false);
}

QVariantMap VLDTheme::dictionaryRepresentation()
{
    QVariantMap dictionary = VLDataObject::dictionaryRepresentation();
    dictionary.insert(QStringLiteral("originalObjectId"), m_vlObjectId);
    if (m_colorSet)
        dictionary.insert(QStringLiteral("colorSet"), m_colorSet->dictionaryRepresentation());
    if (m_fontSet)
        dictionary.insert(QStringLiteral("fontSet"), m_fontSet->dictionaryRepresentation());
    return dictionary;
}

bool VLDTheme::populateFromDictionary(const QVariantMap &dictionary, bool, VLPersistentDocument *document,
                                      ElementPtr withElement)
{
    setPersistentDocument(document);
    const ElementPtr source = withElement ? withElement : extractElementFromDictionary(dictionary);
    if (!source)
        return false;
    if (source->hasParent())
        source->detach();
    const ElementPtr current = element();
    if (current && current != source)
        if (const ElementPtr parent = current->parent())
            parent->replaceChildAtIndex(current->index(), source);
    setElement(source);
    source->setName(ThemeElementName);
    populateFromElement();
    startObserving();
    return true;
}

VLDTheme::ElementPtr VLDTheme::readThemeElementFromFile(const QString &path)
{
    if (!QFile::exists(path)) {
        VLLogError(QStringLiteral("Theme file %1 does not exist").arg(path));
        return nullptr;
    }
    // Only theme.xml is read, straight into memory.
    VLError unpackError;
    const QByteArray data =
        VLFileIO::dataForEntry(path, QStringLiteral("theme.xml"), MaximumThemeXMLSize, &unpackError);
    if (!unpackError.isNull()) {
        VLLogError(QStringLiteral("Unable to read theme.xml of theme %1: %2")
                       .arg(path, unpackError.localizedFailureReason()));
        return nullptr;
    }
    VLError error;
    const auto document =
        VLXMLDocument::initWithData(data, VLXMLNodeOptionsNone, &error);
    ElementPtr root = document ? document->rootElement() : nullptr;
    if (!root) {
        VLLogError(QStringLiteral("Unable to parse theme.xml of theme %1").arg(path));
        return nullptr;
    }
    root->detach();
    return root;
}

QString VLDTheme::readThemeIdFromThemeAtPath(const QString &path)
{
    const ElementPtr root = readThemeElementFromFile(path);
    const QString identifier = root ? root->attributeForName(u"id") : QString();
    if (root && identifier.isEmpty()) {
        VLLogError(QStringLiteral("Theme %1 has no identifier").arg(path));
        return QString();
    }
    return identifier;
}

bool VLDTheme::populateFromFileAtPath(const QString &path)
{
    const ElementPtr root = readThemeElementFromFile(path);
    if (!root)
        return false;
    const ElementPtr current = element();
    if (current && current->hasParent())
        if (const ElementPtr parent = current->parent())
            parent->replaceChildAtIndex(current->index(), root);
    setElement(root);
    root->setName(ThemeElementName);
    populateFromElement();
    return true;
}

QString VLDTheme::description() const
{
    return QStringLiteral("%1 (%2)").arg(VLDataObject::description(), m_name);
}
