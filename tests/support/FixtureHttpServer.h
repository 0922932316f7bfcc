#pragma once

// A small HTTP server on 127.0.0.1 for tests that download: each path
// answers with a status, a content type and a body, or stalls after its
// headers.  It runs on a thread of its own, so that code which waits for a
// download on the test's thread is answered.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <future>

namespace vltest {

class FixtureHttpServer : public QThread
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray contentType = "application/octet-stream";
        QByteArray body;
        // Headers and the first bytes only, then silence with the
        // connection held open.
        bool stall = false;
        // No Content-Length: the body ends when the connection closes.
        bool withoutLength = false;
    };

    FixtureHttpServer()
    {
        start();
        m_port = m_portReady.get_future().get();
    }
    ~FixtureHttpServer() override
    {
        quit();
        wait();
    }

    void serve(const QString &path, Reply reply)
    {
        QMutexLocker locker(&m_mutex);
        m_replies.insert(path, std::move(reply));
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    int requests() const
    {
        QMutexLocker locker(&m_mutex);
        return m_requests;
    }

protected:
    void run() override
    {
        QTcpServer server;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto *request = new QByteArray;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
                    delete request;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    if (!request->contains("\r\n\r\n"))
                        return;
                    const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
                    request->clear();
                    answer(socket, words.size() > 1 ? QString::fromLatin1(words.at(1)) : QString());
                });
            }
        });
        const bool listening = server.listen(QHostAddress::LocalHost, 0);
        m_portReady.set_value(listening ? server.serverPort() : 0);
        exec();
    }

private:
    void answer(QTcpSocket *socket, const QString &path)
    {
        Reply reply;
        {
            QMutexLocker locker(&m_mutex);
            ++m_requests;
            reply = m_replies.value(path, Reply{404, "text/plain", "Not found"});
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status)
                          + " Fixture\r\nContent-Type: " + reply.contentType + "\r\nConnection: close\r\n";
        if (!reply.withoutLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        if (reply.stall) {
            socket->write(reply.body.left(reply.body.size() / 2));
            return;
        }
        socket->write(reply.body);
        socket->disconnectFromHost();
    }

    std::promise<quint16> m_portReady;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QString, Reply> m_replies;
    int m_requests = 0;
};

} // namespace vltest
