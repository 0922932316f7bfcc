/*
 * Keeps the intro slide's settings in step with their XML element. Each setter passes its own
 * member pointer, a key, the field and the new value to a shared base helper, along with the
 * attribute or child to write. Loading takes the same road: populateFromElement reads the element
 * and calls those setters, so a value from a file and one from an editor arrive alike. The
 * scrolling lines can be handed over as a list, a single text or a variant, and all three forms
 * end in setScrollingText.
 */
#include "model/VLDPresentationIntroSettings.h"

#include "foundation/VLArray.h"
#include "foundation/VLNumber.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLXMLElement.h"


namespace {

// The writer in setScrollingText and the reader in populateFromElement share this name; changing
// it would leave the lines in files already saved unread.
const QString ScrollingTextName = QStringLiteral("scrolling-text");
const QString IntroItemName = QStringLiteral("item");

} // namespace

VLDPresentationIntroSettings::VLDPresentationIntroSettings(Passkey key) : VLDataObject(key) {}

std::shared_ptr<VLDPresentationIntroSettings> VLDPresentationIntroSettings::initWithDocument(
    VLPersistentDocument *document)
{
    return makeWithDocument<VLDPresentationIntroSettings>(document);
}

std::shared_ptr<VLDPresentationIntroSettings> VLDPresentationIntroSettings::initWithElement(
    const ElementPtr &element, VLPersistentDocument *document)
{
    return makeWithElement<VLDPresentationIntroSettings>(element, document);
}

void VLDPresentationIntroSettings::setUpWithDocument(VLPersistentDocument *document)
{
    VLDataObject::setUpWithDocument(document);
    // element() is used straight away, so the base set-up has to run first.
    element()->setName(QStringLiteral("presentation-intro-settings"));
    setDisplayTime(true);
}

void VLDPresentationIntroSettings::setTitle(const QString &title)
{
    setAttributeValue(&Self::setTitle, QStringLiteral("title"), m_title, title, QStringLiteral("title"),
                      VLAttributeForm::text);
}

void VLDPresentationIntroSettings::setSubTitle(const QString &subTitle)
{
    // The first string is the key the change is announced under, the last the attribute in the
    // file. They differ here, and populateFromElement has to read the hyphenated one.
    setAttributeValue(&Self::setSubTitle, QStringLiteral("subTitle"), m_subTitle, subTitle, QStringLiteral("sub-title"),
                      VLAttributeForm::text);
}

void VLDPresentationIntroSettings::setDisplayTime(const QVariant &displayTime)
{
    setAttributeValue(&Self::setDisplayTime, QStringLiteral("displayTime"), m_displayTime, displayTime,
                      QStringLiteral("display-time"), VLAttributeForm::booleanNumber);
}

void VLDPresentationIntroSettings::setTwitterSearchTerm(const QString &term)
{
    setAttributeValue(&Self::setTwitterSearchTerm, QStringLiteral("twitterSearchTerm"), m_twitterSearchTerm, term,
                      QStringLiteral("twitter-search-term"), VLAttributeForm::text);
}

void VLDPresentationIntroSettings::setScrollingText(const std::optional<QStringList> &lines)
{
    // No list leaves child null, while an empty list still builds a container, so "none" and "no
    // lines" stay apart. The lines "a" and "b" give one container with two items.
    setValue(&Self::setScrollingText, QStringLiteral("scrollingText"), m_scrollingText, lines,
             [this](const std::optional<QStringList> &stored) {
                 ElementPtr child;
                 if (stored) {
                     QVariantList items;
                     for (const QString &line : *stored)
                         items.append(line);
                     child = VLArray::freshXMLElementNamed(items, ScrollingTextName, IntroItemName);
                 }
                 writeChildElement(ScrollingTextName, child);
             });
}

void VLDPresentationIntroSettings::setSpreadTheWord(const QVariant &spreadTheWord)
{
    setAttributeValue(&Self::setSpreadTheWord, QStringLiteral("spreadTheWord"), m_spreadTheWord, spreadTheWord,
                      QStringLiteral("spread-the-word"), VLAttributeForm::booleanNumber);
}

void VLDPresentationIntroSettings::setIsHidden(const QVariant &isHidden)
{
    setAttributeValue(&Self::setIsHidden, QStringLiteral("isHidden"), m_isHidden, isHidden, QStringLiteral("is-hidden"),
                      VLAttributeForm::booleanNumber);
}

QString VLDPresentationIntroSettings::scrollingTextString() const
{
    return m_scrollingText ? m_scrollingText->join(QLatin1Char('\n')) : QStringLiteral("");
}

void VLDPresentationIntroSettings::setScrollingTextString(const QString &text)
{
    // Empty parts are kept: "a", a blank line and "b" give three lines, and an empty text gives
    // one empty line rather than none.
    setScrollingText(text.split(QLatin1Char('\n')));
}

QVariant VLDPresentationIntroSettings::scrollingTextValue() const
{
    return m_scrollingText ? QVariant(*m_scrollingText) : QVariant();
}

void VLDPresentationIntroSettings::setScrollingTextValue(const QVariant &value)
{
    // A null variant is what scrollingTextValue returns for none, so the pair round-trips. A
    // variant that holds an empty list is not null and stores an empty list.
    if (value.isNull())
        setScrollingText(std::nullopt);
    else
        setScrollingText(value.toStringList());
}

void VLDPresentationIntroSettings::populateFromElement()
{
    // The setters write to the element being read here; each value is fetched before its own
    // setter runs.
    const ElementPtr own = element();
    setTitle(own->attributeForName(u"title"));
    setSubTitle(own->attributeForName(u"sub-title"));
    setTwitterSearchTerm(own->attributeForName(u"twitter-search-term"));

    // Flags are set only when saved (an empty text saves nothing), so a
    // missing display-time stays YES.
    const struct
    {
        // A new flag needs a row here as well as its setter, or it is saved but not loaded.
        const char16_t *attribute;
        void (Self::*setter)(const QVariant &);
    } flags[] = {
        {u"display-time", &Self::setDisplayTime},
        {u"spread-the-word", &Self::setSpreadTheWord},
        {u"is-hidden", &Self::setIsHidden},
    };
    for (const auto &flag : flags) {
        const QString text = own->attributeForName(QStringView(flag.attribute));
        if (!text.isEmpty())
            (this->*flag.setter)(VLNumber::booleanNumberFromString(text));
    }

    // Without the child the lines are left as they were; a child without items stores an empty
    // list.
    if (const ElementPtr lines = own->firstElementForName(ScrollingTextName)) {
        const std::optional<QVariantList> items =
            VLArray::objectWithXMLElement(lines, QStringLiteral("NSString"), IntroItemName);
        QStringList text;
        for (const QVariant &item : items.value_or(QVariantList()))
            text.append(item.toString());
        setScrollingText(text);
    }
}

QString VLDPresentationIntroSettings::description() const
{
    // Values as the platform prints them: "(null)" for none, numbers and
    // text as they are, lists in parentheses one item a line.
    const auto show = [](const QVariant &value) -> QString {
        // A null QString still makes a valid variant, so checking validity alone would miss a
        // title that was never set.
        if (!value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isNull()))
            return QStringLiteral("(null)");
        if (value.typeId() == QMetaType::QStringList) {
            QString text = QStringLiteral("(");
            const QStringList lines = value.toStringList();
            for (qsizetype i = 0; i < lines.size(); ++i)
                text +=
                    QStringLiteral("\n    ") + lines.at(i) + (i + 1 < lines.size() ? QStringLiteral(",") : QString());
            return text + QStringLiteral("\n)");
        }
        return VLXMLValueClasses::description(value);
    };
    // One arg call with all eight values fills the placeholders in a single pass, so a title
    // containing "%2" is printed as typed. Chained calls would substitute inside text already
    // inserted.
    return QStringLiteral("%1: Title: %2, Sub-title: %3, Display time: %4, Twitter: %5, Scrolling text: %6, "
                          "Spread the word: %7, Hidden: %8")
        .arg(pointerString(), show(m_title), show(m_subTitle), show(m_displayTime), show(m_twitterSearchTerm),
             show(scrollingTextValue()), show(m_spreadTheWord), show(m_isHidden));
}
