/*
 * Sends one product to a running simulator as a JSON POST to its control port and turns the
 * outcome into console text and an exit code. The secret is read from the state folder first,
 * since the request carries it as a header; a local event loop then waits for the asynchronous
 * reply.
 */
#include "scan_command.h"

#include "control_secret.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>

int ScanCommand::run(const SimOptions& options)
{
    const boost::json::object body{{"user", options.scanUser.toStdString()},
                                   {"ovp", options.scanProduct.ovp.toStdString()},
                                   {"article", options.scanProduct.articleNumber.toStdString()},
                                   {"brand", options.scanProduct.brandName.toStdString()},
                                   {"lager", options.scanProduct.lagerNumber.toStdString()}};
    QNetworkAccessManager network;
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/control/scan").arg(options.controlPort)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The running simulator wrote it when it started; it changes with every start.
    const QString secretPath = ControlSecret::pathIn(options.stateDir);
    const QByteArray secret = ControlSecret::read(secretPath);
    if (secret.isEmpty()) {
        QTextStream(stderr) << "korvane-sim scan: cannot read " << secretPath
                            << "; give the simulator's --state-dir\n";
        return 1;
    }
    request.setRawHeader(ControlSecret::headerName, secret);
    // Without this limit a simulator that accepts the connection but never replies would keep
    // loop.exec() from returning; the timeout aborts the reply, which also emits finished.
    request.setTransferTimeout(10000);
    QNetworkReply* reply =
        network.post(request, QByteArray::fromStdString(boost::json::serialize(body)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();

    // Without an HTTP response the attribute is unset and toInt() gives 0, so a refused connection
    // and a timeout both take the first branch.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    QTextStream err(stderr);
    if (status == 0) {
        err << "korvane-sim scan: no simulator answers on 127.0.0.1:" << options.controlPort << ": "
            << reply->errorString() << "\n";
    } else {
        QTextStream(stdout) << answer << "\n";
    }
    reply->deleteLater();
    // An answer such as 403 is printed above but still exits with 1.
    return status == 200 ? 0 : 1;
}
