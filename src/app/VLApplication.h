#pragma once

#include <QStringList>

class VLDocumentController;

// The application's side of the document machinery: installs the makers of
// the window, calendar and thumbnail controllers every shown document gets,
// and opens the files named on the command line.
class VLApplication
{
public:
    // Installs the controllers' makers and the inspector updates (once, at start).
    static void installDocumentServices();
    // Asks the inspectors to rebuild what they show at once (main thread).
    static void immediatelyUpdateInspectors();
    // Set when the application begins to quit.
    static bool isTerminating();
    static void setTerminating(bool terminating);

    // Opens each file through the document controller and shows it; a file
    // that cannot be opened is reported to the user.  The number opened.
    static int openFiles(VLDocumentController &controller, const QStringList &paths);
};
