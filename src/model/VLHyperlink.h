#pragma once

#include "foundation/VLXMLProtocol.h"

#include <QString>

#include <memory>

// One hyperlink of a topic: a display name, a URL (a web or mail address, a
// file path, or "vellumar://topic/<id>" for a topic of the same document)
// and the text form of a file bookmark kept beside a file URL.  A plain
// value: editors build new hyperlinks and set a new list on the topic.
// Saved as an element whose name the container gives (`link` in a topic's
// `links`); a null string is "not set" and writes no attribute.
class VLHyperlink : public VLXMLProtocol
{
public:
    VLHyperlink() = default;
    VLHyperlink(const QString &displayName, const QString &url, const QString &bookmark = QString());

    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &displayName);
    QString url() const { return m_url; }
    void setUrl(const QString &url);
    QString bookmark() const { return m_bookmark; }
    void setBookmark(const QString &bookmark);

    // Null for a null element.  `display-name` and `bookmark` as they stand;
    // `url` with its percent escapes decoded as UTF-8 (escapes that do not
    // decode give no URL).
    static std::shared_ptr<VLHyperlink> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);
    // `display-name`, `url` (percent-escaped for UTF-8) and `bookmark`, each
    // only when set.
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const override;

    std::shared_ptr<VLHyperlink> copy() const;
    // Equal display names and URLs (two unset ones are equal) and bookmarks
    // both unset or equal.
    bool isEqual(const VLHyperlink &other) const;
    uint hash() const { return 0; }

    // Percent escaping of a URL's text, also used for the package paths of
    // resources: every UTF-8 byte of a character that may not stand in a URL
    // (space, "%", non-ASCII and the like) becomes "%" and two hexadecimal
    // digits.  Null for null.
    static QString escapedURLString(const QString &url);
    // The reverse; null when the escapes do not decode as UTF-8.
    static QString unescapedURLString(const QString &text);

    // Enters the class into the XML value-class registry (once).
    static void registerValueClass();

private:
    QString m_displayName;
    QString m_url;
    QString m_bookmark;
};
