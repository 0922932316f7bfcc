#pragma once

#include "model/VLDataObject.h"

#include <QStringList>
#include <QVariant>

#include <optional>

// The settings of the intro slide a presentation shows before its first
// slide.  One per document, saved as `presentation-intro-settings` beside the
// slides.  Every value may be none; every setter is undoable and announced
// under its key; nothing else is posted.
class VLDPresentationIntroSettings : public VLDataObject
{
    // Names the class in the setters' member pointers (&Self::setName).
    using Self = VLDPresentationIntroSettings;

    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString subTitle READ subTitle WRITE setSubTitle)
    Q_PROPERTY(QVariant displayTime READ displayTime WRITE setDisplayTime)
    Q_PROPERTY(QString twitterSearchTerm READ twitterSearchTerm WRITE setTwitterSearchTerm)
    Q_PROPERTY(QVariant scrollingText READ scrollingTextValue WRITE setScrollingTextValue)
    Q_PROPERTY(QVariant spreadTheWord READ spreadTheWord WRITE setSpreadTheWord)
    Q_PROPERTY(QVariant isHidden READ isHidden WRITE setIsHidden)

public:
    explicit VLDPresentationIntroSettings(Passkey key);

    // The element is `presentation-intro-settings`; only displayTime is set (YES).
    static std::shared_ptr<VLDPresentationIntroSettings> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDPresentationIntroSettings> initWithElement(const ElementPtr &element,
                                                                         VLPersistentDocument *document);

    // Title of the intro slide (attribute `title`); none: the first map's name.
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // Subtitle (`sub-title`).
    QString subTitle() const { return m_subTitle; }
    void setSubTitle(const QString &subTitle);
    // Boolean number (`display-time`): the intro slide shows the time of day.
    QVariant displayTime() const { return m_displayTime; }
    void setDisplayTime(const QVariant &displayTime);
    // Search term of the live feed (`twitter-search-term`).
    QString twitterSearchTerm() const { return m_twitterSearchTerm; }
    void setTwitterSearchTerm(const QString &term);
    // Lines that scroll across the intro slide (child `scrolling-text`, one
    // `item` per line; an empty list writes an empty child).
    const std::optional<QStringList> &scrollingText() const { return m_scrollingText; }
    void setScrollingText(const std::optional<QStringList> &lines);
    // Boolean number (`spread-the-word`): the slide shows the credit box.
    QVariant spreadTheWord() const { return m_spreadTheWord; }
    void setSpreadTheWord(const QVariant &spreadTheWord);
    // Boolean number (`is-hidden`): presentations leave the intro slide out.
    QVariant isHidden() const { return m_isHidden; }
    void setIsHidden(const QVariant &isHidden);

    // The lines joined by line feeds, for editing in one text field; the
    // setter splits at every line feed.
    QString scrollingTextString() const;
    void setScrollingTextString(const QString &text);

    void populateFromElement() override;

    // "%p: Title: %@, Sub-title: %@, Display time: %@, Twitter: %@, Scrolling
    // text: %@, Spread the word: %@, Hidden: %@"
    QString description() const override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    // The key-value form of scrollingText: a QStringList, or null for none.
    QVariant scrollingTextValue() const;
    void setScrollingTextValue(const QVariant &value);

    QString m_title;
    QString m_subTitle;
    QVariant m_displayTime;
    QString m_twitterSearchTerm;
    std::optional<QStringList> m_scrollingText;
    QVariant m_spreadTheWord;
    QVariant m_isHidden;
};
