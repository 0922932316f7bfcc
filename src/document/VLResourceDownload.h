#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// A web file fetched for the resource store, waited for by the caller.
//
// Only "http" and "https" are fetched.  The request runs on a thread of its
// own with its own network manager, so the caller's event loop does not run
// while it waits (no window event can reach a half-made resource).  A reply
// that stays silent for the timeout, or whose body grows past the size
// limit, is aborted.
class VLResourceDownload
{
public:
    // User-defaults keys: seconds without data before a download is given
    // up (15 when unset) and the largest body accepted in bytes (200 MB).
    static const QString TimeoutKey;     // "ResourceDownloadTimeout"
    static const QString MaximumSizeKey; // "ResourceDownloadMaximumSize"

    struct Result
    {
        QByteArray data;
        // Empty when the fetch succeeded.
        QString errorString;
        // The QNetworkReply error code, 0 when there was no network error
        // (a refused scheme or size is -1).
        int errorCode = 0;
        // The HTTP status, 0 when no response came.
        int statusCode = 0;
        bool ok() const { return errorString.isEmpty(); }
    };

    static bool isFetchable(const QUrl &url);
    static Result fetch(const QUrl &url);
    static qint64 maximumSize();
};
