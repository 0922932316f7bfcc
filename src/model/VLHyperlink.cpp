/*
 * Keeps a link's three texts in memory and converts them to and from XML attributes. Constructor,
 * setters and reading all pass through one cleaning step that keeps null and empty apart, a
 * difference that writing and comparing rely on. The URL alone is held decoded and escaped on
 * writing.
 */
#include "model/VLHyperlink.h"

#include "foundation/VLString.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLXMLElement.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>


#include <mutex>

namespace {

QString cleanedLinkText(const QString &text)
{
    if (text.isNull())
        return QString();
    QString result = VLString::cleanedString(text);
    // Without this, a set text that cleans to null would count as unset and lose its attribute on
    // saving.
    if (result.isNull())
        result = QLatin1String(""); // set, though empty
    return result;
}

// Characters a URL may hold besides the unreserved ones, which are never
// escaped.  "%" is not among them, so a literal "%" survives a save and load.
const QByteArray kURLCharactersKept = QByteArrayLiteral(":/?#[]@!$&'()*+,;=");

} // namespace

VLHyperlink::VLHyperlink(const QString &displayName, const QString &url, const QString &bookmark)
    : m_displayName(cleanedLinkText(displayName)), m_url(cleanedLinkText(url)), m_bookmark(cleanedLinkText(bookmark))
{
}

void VLHyperlink::setDisplayName(const QString &displayName)
{
    m_displayName = cleanedLinkText(displayName);
}

void VLHyperlink::setUrl(const QString &url)
{
    m_url = cleanedLinkText(url);
}

void VLHyperlink::setBookmark(const QString &bookmark)
{
    m_bookmark = cleanedLinkText(bookmark);
}

QString VLHyperlink::escapedURLString(const QString &url)
{
    if (url.isNull())
        return QString();
    // "a b%é" gives "a%20b%25%C3%A9", pure ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(url, kURLCharactersKept));
}

QString VLHyperlink::unescapedURLString(const QString &text)
{
    if (text.isNull())
        return QString();
    // Going through UTF-8 first lets raw and escaped characters mix: "é" and "%C3%A9" give the
    // same bytes.
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    // Stateless makes a sequence cut off at the end, such as "%C3", an error instead of being held
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs on conversion to QString, so hasError() means something only after this
    // line.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    // Null is kept for failure, so an empty result must not be null.
    if (decoded.isNull())
        decoded = QLatin1String("");
    return decoded;
}

std::shared_ptr<VLHyperlink> VLHyperlink::objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return nullptr;
    auto link = std::make_shared<VLHyperlink>();
    if (element->hasAttributeForName(u"display-name"))
        link->setDisplayName(element->attributeForName(u"display-name"));
    // Escapes that fail to decode leave the URL unset, while the other attributes still load.
    if (element->hasAttributeForName(u"url"))
        link->setUrl(unescapedURLString(element->attributeForName(u"url")));
    if (element->hasAttributeForName(u"bookmark"))
        link->setBookmark(element->attributeForName(u"bookmark"));
    return link;
}

std::shared_ptr<VLXMLElement> VLHyperlink::freshXMLElementNamed(const QString &name) const
{
    auto element = VLXMLElement::initWithName(name);
    if (!m_displayName.isNull())
        element->setAttribute(QStringLiteral("display-name"), m_displayName);
    if (!m_url.isNull())
        element->setAttribute(QStringLiteral("url"), escapedURLString(m_url));
    if (!m_bookmark.isNull())
        element->setAttribute(QStringLiteral("bookmark"), m_bookmark);
    return element;
}

std::shared_ptr<VLHyperlink> VLHyperlink::copy() const
{
    return std::make_shared<VLHyperlink>(m_displayName, m_url, m_bookmark);
}

// QString's == takes null and empty as equal, hence the isNull() tests.
bool VLHyperlink::isEqual(const VLHyperlink &other) const
{
    // An unset name or URL equals only an unset one; an empty one equals an
    // empty one.
    return m_displayName.isNull() == other.m_displayName.isNull() && m_displayName == other.m_displayName
           && m_url.isNull() == other.m_url.isNull() && m_url == other.m_url
           && m_bookmark.isNull() == other.m_bookmark.isNull() && m_bookmark == other.m_bookmark;
}

void VLHyperlink::registerValueClass()
{
    // Concurrent first callers wait until the registration is done; later calls do nothing.
    static std::once_flag once;
    std::call_once(once, [] { VLXMLValueClasses::registerSharedClass<VLHyperlink>(QStringLiteral("VLHyperlink")); });
}
