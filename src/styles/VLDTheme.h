#pragma once

#include "model/VLDataObject.h"

#include <QString>

#include <memory>

class VLDColorSet;
class VLDFontSet;

// The identifier of the built-in default theme.
extern const QString VLDefaultThemeId;

// A named bundle of styles that gives a whole map its look, saved as `theme`
// in the document's style sheet and in theme files:
//
//   <theme id="…" name="…">
//     <color-set …/> <font-set …/>  and the style slots (root-topic-style,
//     callout-style, floating-topic-style, boundary-style-1/2,
//     link-line-style, background-style, notes-text-style)
//   </theme>
//
// So far the theme manages its identifier, name, colour set and font set;
// the style slots stay in its element as they were read and take part in
// content comparison as XML.
class VLDTheme : public VLDataObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString vlObjectId READ vlObjectId WRITE setVlObjectId)
    Q_PROPERTY(VLDColorSet *colorSet READ colorSetPointer)
    Q_PROPERTY(VLDFontSet *fontSet READ fontSetPointer)
    Q_MOC_INCLUDE("styles/VLDColorSet.h")
    Q_MOC_INCLUDE("styles/VLDFontSet.h")

public:
    using ColorSetPtr = std::shared_ptr<VLDColorSet>;
    using FontSetPtr = std::shared_ptr<VLDFontSet>;

    explicit VLDTheme(Passkey passkey);
    ~VLDTheme() override;

    // An empty theme with a new identifier.
    static std::shared_ptr<VLDTheme> initWithDocument(VLPersistentDocument *document);
    // With the flag: the built-in default theme ("Basic", VLDefaultThemeId,
    // colour set "Business Blue").
    static std::shared_ptr<VLDTheme> initWithDocument(VLPersistentDocument *document, bool generatingDefaultTheme);
    static std::shared_ptr<VLDTheme> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    void populateFromElement() override;
    void prepareForDeletion() override;

    bool answersVlObjectId() const override { return true; }
    QString vlObjectId() const override { return m_vlObjectId; }
    void setVlObjectId(const QString &identifier);
    void setDefaultVlObjectId();
    QString name() const { return m_name; }
    void setName(const QString &name);

    const ColorSetPtr &colorSet() const { return m_colorSet; }
    void setColorSet(const ColorSetPtr &colorSet);
    const FontSetPtr &fontSet() const { return m_fontSet; }
    void setFontSet(const FontSetPtr &fontSet);

    // Without ignoreId: both identifiers set and equal.  With it: the same
    // name, colour set and font set (ignoring their identifiers) and the same
    // remaining slots, boundary styles excepted.
    bool isEqualToTheme(const VLDTheme *other, bool ignoreId) const;
    bool isEqual(const VLDataObject *other) const override;

    // The base form plus "originalObjectId" and the colour and font sets'
    // forms under "colorSet" and "fontSet".
    QVariantMap dictionaryRepresentation() override;
    // Takes the identifier and everything else of the dictionary's theme.
    bool populateFromDictionary(const QVariantMap &dictionary, bool inSameDocument, VLPersistentDocument *document,
                                ElementPtr withElement = nullptr) override;

    // Fills the theme from the `theme.xml` of a theme file (a zip package);
    // false with an error line when the file cannot be read.
    bool populateFromFileAtPath(const QString &path);
    // The `id` of the root of a theme file's theme.xml; none, with an error
    // line, when it cannot be had.
    static QString readThemeIdFromThemeAtPath(const QString &path);

    QString description() const override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    static ElementPtr readThemeElementFromFile(const QString &path);
    VLDColorSet *colorSetPointer() const { return m_colorSet.get(); }
    VLDFontSet *fontSetPointer() const { return m_fontSet.get(); }
    void generateDefaultTheme();

    QString m_vlObjectId;
    QString m_name;
    ColorSetPtr m_colorSet;
    FontSetPtr m_fontSet;
};
