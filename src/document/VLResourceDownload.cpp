/*
 * Downloads one web file into memory while the caller waits. fetch checks the address, reads the
 * timeout and the size limit on the calling thread, and then runs the request in an event loop on
 * a worker thread. The worker writes straight into the caller's result, and no lock is needed
 * because the caller touches it again only after wait(). Redirect targets have to pass the same
 * test as the first address. After a failure the partial body is thrown away, so data comes only
 * with ok().
 */
#include "document/VLResourceDownload.h"

#include "platform/VLUserDefaults.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <memory>

const QString VLResourceDownload::TimeoutKey = QStringLiteral("ResourceDownloadTimeout");
const QString VLResourceDownload::MaximumSizeKey = QStringLiteral("ResourceDownloadMaximumSize");

bool VLResourceDownload::isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

qint64 VLResourceDownload::maximumSize()
{
    const VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // Unset, zero and negative settings all give the default of 209715200 bytes.
    const qint64 set = defaults.objectForKey(MaximumSizeKey).isValid() ? defaults.integerForKey(MaximumSizeKey) : 0;
    return set > 0 ? set : qint64(200) * 1024 * 1024;
}

VLResourceDownload::Result VLResourceDownload::fetch(const QUrl &url)
{
    Result result;
    if (!isFetchable(url)) {
        result.errorCode = -1;
        result.errorString = QStringLiteral("Only http and https addresses are fetched: %1").arg(url.toString());
        return result;
    }
    const VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const double seconds = defaults.objectForKey(TimeoutKey).isValid() ? defaults.doubleForKey(TimeoutKey) : 0;
    // Seconds become milliseconds, so 2.5 gives 2500.
    const int timeout = int((seconds > 0 ? seconds : 15.0) * 1000);
    const qint64 limit = maximumSize();

    // The manager and the reply live and die on the worker thread.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setTransferTimeout(timeout);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        bool tooLarge = false;
        // abort() also leaves an error on the reply. The flag lets the size message win over that
        // error below.
        const auto refuseTooLarge = [&] {
            tooLarge = true;
            reply->abort();
        };
        QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
            // A redirect may not lead to a local file or another scheme.
            if (isFetchable(target))
                emit reply->redirectAllowed();
            else
                reply->abort();
        });
        // A declared length over the limit ends the download before the body arrives. The header
        // may be absent, so the bytes are counted as well.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > limit)
                refuseTooLarge();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
            // Reads at most one byte past the limit, which is enough to prove the excess: with a
            // limit of 10 and 8 bytes held, up to 3 more are read, and 11 is too many.
            result.data += reply->read(limit + 1 - result.data.size());
            if (result.data.size() > limit)
                refuseTooLarge();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished sends no further signal to end the loop.
        if (!reply->isFinished())
            loop.exec();
        // Picks up bytes that were still buffered when the reply finished.
        if (!tooLarge && reply->error() == QNetworkReply::NoError)
            result.data += reply->read(limit + 1 - result.data.size());
        if (result.data.size() > limit)
            tooLarge = true;
        result.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (tooLarge) {
            result.errorCode = -1;
            result.errorString = QStringLiteral("The file is larger than the limit of %1 bytes").arg(limit);
        } else if (reply->error() != QNetworkReply::NoError) {
            result.errorCode = int(reply->error());
            result.errorString = reply->errorString();
        }
        delete reply;
    }));
    worker->start();
    worker->wait();
    if (!result.ok())
        result.data.clear();
    return result;
}
