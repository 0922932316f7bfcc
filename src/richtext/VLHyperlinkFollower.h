#pragma once

#include <QString>
#include <QUrl>

class VLDDocument;

// What a click on a topic's link does, for every editor that shows links
// (the notes editor and the hyperlink editor on the canvas): a topic link
// ("vellumar://topic/<id>") selects and reveals its topic; any other address
// is opened after the user agreed, unless they asked not to be asked again
// ("DontShowHyperlinkWarning").  Files are opened through the workspace,
// which never runs a program.  Main thread only: it shows alerts.
class VLHyperlinkFollower
{
public:
    // Whether the address names a topic ("vellumar" scheme).
    static bool isTopicLink(const QUrl &url);
    // The identifier a topic link names: the last component of its path,
    // escapes decoded.
    static QString topicIdentifier(const QUrl &url);

    // Looks the linked topic up in `model` (the document of the topic whose
    // link this is): its map becomes the selected one, the topic the only
    // selected one, its collapsed ancestors open (the window lays the map
    // out at once), the canvas scrolls to it and it is highlighted for two
    // seconds.  A topic or node that cannot be found gives the "Topic Not
    // Found" alert and a log line; answers false then.
    static bool revealLinkedTopic(const QUrl &url, VLDDocument *model);

    // Whether the confirmation is still asked before opening an address.
    static bool asksBeforeOpening();
    // Asks "Would you like to open: … ?"; true for OK.  `dontShowAgain`
    // receives the state of the dialog's check box.
    static bool askToOpen(const QUrl &url, bool *dontShowAgain);
    // The check box was ticked: no more questions.
    static void stopAskingBeforeOpening();

    // Opens an agreed address: a file (a file address or a path) by its
    // path with escapes decoded, with the "File Not Found" alert when that
    // fails; any other address through the workspace's link opening.
    static void openURL(const QUrl &url);
    // The "File Not Found" alert's text for a path.
    static QString fileNotFoundMessage(const QString &path);
};
