/*
 * Accepts support reports as JSON over HTTP and appends each valid one to a file, with the time it
 * was received.
 */
#include "support_service.h"

#include "sim_http_server.h"
#include "sim_log.h"

#include <QDateTime>
#include <QFile>

SupportService::SupportService(QString reportsPath) : m_reportsPath(std::move(reportsPath)) {}

void SupportService::addRoutes(SimHttpServer& server)
{
    server.addRoute(
        "POST", QStringLiteral("/camera_web_support"),
        [this](const SimRequest& request) { return SimHttpServer::ready(report(request)); });
}

SimReply SupportService::report(const SimRequest& request)
{
    boost::system::error_code error;
    // With an error code passed in, malformed JSON sets error instead of throwing.
    const boost::json::value body =
        boost::json::parse({request.body.constData(), size_t(request.body.size())}, error);
    // Each step yields null if the one before failed, so the single test below covers bad JSON, a
    // body such as [1], and a missing field.
    const auto* object = error ? nullptr : body.if_object();
    const auto* subject = object ? object->if_contains("subject") : nullptr;
    const auto* text = object ? object->if_contains("text") : nullptr;
    if (!subject || !subject->is_string() || !text || !text->is_string())
        return SimReply::failure(400, QStringLiteral("Expected a JSON object with \"subject\" and "
                                                     "\"text\" as text"));

    // Only these three fields are stored; others the client sent are dropped. Serializing escapes
    // line breaks in the text, so a report stays on one line.
    const boost::json::object line{
        {"receivedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
        {"subject", subject->get_string()},
        {"text", text->get_string()}};
    // One write of one whole line, so a stop never leaves half a report behind.
    const QByteArray record = QByteArray::fromStdString(boost::json::serialize(line)) + '\n';
    QFile file(m_reportsPath);
    // Append mode creates the file if needed. Flushing here brings out errors of the buffered
    // write before success is reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
        file.write(record) != record.size() || !file.flush()) {
        qCWarning(lcSim).noquote()
            << "support: cannot append to" << m_reportsPath << ":" << file.errorString();
        return SimReply::failure(500, QStringLiteral("The report could not be stored"));
    }
    // Counts the reports of this run, not the lines already in the file.
    ++m_reports;
    qCInfo(lcSim).noquote() << "support: stored report" << m_reports;
    return SimReply::json(
        200, {{"success", true}, {"message", "Vielen Dank, Ihre Anfrage wurde übermittelt."}});
}
