#pragma once

#include "canvas/VLSCanvasView.h"
#include "window/VLFindResult.h"

#include <QObject>
#include <QPointer>

class VLMainWindowController;
class VLNotification;

// The spelling panel's work on one canvas of a document window: Find Next
// walks the map's topics from the selection for the next misspelled word
// (and, with "TextCheckGrammerWithSpelling", grammar problem), Change
// corrects the current finding where it stands, Ignore adds the panel's
// word to the document's ignored words.  Findings the screenplay editor
// posts ("RegisterMisspellingInfo") for this canvas's map become the
// current finding too.  Main thread only.
class VLCanvasSpelling : public QObject, public VLSCanvasSpellingResponder
{
    Q_OBJECT

public:
    // The user default that adds grammar to the checks.
    static const QString CheckGrammarDefaultKey; // "TextCheckGrammerWithSpelling"

    VLCanvasSpelling(VLSCanvasView *canvas, VLMainWindowController *window);
    ~VLCanvasSpelling() override;

    void checkSpelling() override;
    void changeSpelling() override;
    void ignoreSpelling() override;
    // The same with the panel's words given.
    void changeSpelling(const QString &word);
    void ignoreSpelling(const QString &word);

    // The finding the panel's Change acts on; none before the first.
    const VLFindResult::Ptr &misspellingInfo() const { return m_misspellingInfo; }
    void registerMisspellingInfo(const VLNotification &notification);

    // The first problem in one text: a misspelled word, or with grammar a
    // grammar problem that starts earlier (or at the same place and is
    // shorter).  Location -1 when the text has none.
    struct Finding
    {
        VLRange range{-1, 0};
        bool grammar = false;
        QString sentence;
        QString detail;
    };
    static Finding firstProblemInText(const QString &text, qint64 tag, bool withGrammar);

private:
    qint64 spellDocumentTag() const;

    QPointer<VLSCanvasView> m_canvas;
    QPointer<VLMainWindowController> m_window;
    VLFindResult::Ptr m_misspellingInfo;
};
