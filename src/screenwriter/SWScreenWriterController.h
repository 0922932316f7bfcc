#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;
class SWScreenWriterView;
class VLDDocument;
class VLDTopicNode;
class VLFindResult;
class VLNotification;

// The screenwriter's floating window and what ties its screenplay view to the
// rest of the application: showing it at a topic, showing and replacing find
// results inside scripts, reloading when a map's topics were rearranged and
// letting go of a document that closes.  One editor instance exists per
// process, made on first use; its window is hidden and shown, never
// released.  Main thread only.
class SWScreenWriterController : public QObject
{
    Q_OBJECT

public:
    // Posted by the screenplay's spell check with a VLFindResult as object.
    static const QString RegisterMisspellingInfoNotification; // "RegisterMisspellingInfo"
    // The finding's key in that notification's user info.
    static const QString MisspellingInfoKey; // "findResult"

    static SWScreenWriterController *sharedScreenWriterController();
    // The editor if it exists, else null; never makes it.
    static SWScreenWriterController *nonInstantiatedSharedScreenWriterController();

    ~SWScreenWriterController() override;

    QWidget *window() const { return m_window; }
    SWScreenWriterView *screenWriterView() const { return m_view; }

    bool isScreenWriterWindowVisible() const;
    // Brings the window to the front and makes it active.
    void showScreenWriterWindow();
    // Closes the window if it is visible; the current topic is written back.
    void hideScreenWriterWindow();
    // Shows the window with the node's map and the node current, and makes
    // the node the only selected topic of its map.
    void showScreenWriterWindowAtTopic(VLDTopicNode *node);

    // A screenplay match: selected in the window with the find indicator.
    // False (and nothing shown) when the topic's script changed since the
    // search.
    bool showFindResult(const VLFindResult &result);
    // The same checks; then the range is replaced in the text and the
    // topic's script written back (one undo step).
    bool replaceFindResult(const VLFindResult &result, const QString &replacement);
    // Hands a misspelling the screenplay's spell check found to the canvas
    // of its map, so that the spelling panel's Change and Ignore act on it.
    void registerMisspellingInfo(const std::shared_ptr<VLFindResult> &finding);

private:
    SWScreenWriterController();
    // Where the found range lies in the view's text, once the window shows
    // the result's topic; location -1 when the result is stale.
    int showResultTopic(const VLFindResult &result);
    void reloadRequired(const VLNotification &notification);
    void documentClosing(const VLNotification &notification);
    void updateWindowTitle();

    QPointer<QWidget> m_window;
    SWScreenWriterView *m_view = nullptr;
    QPointer<VLDDocument> m_currentDocument;
};
