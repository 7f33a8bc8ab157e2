#pragma once

#include "sim_reply.h"
#include "sim_request.h"

#include <QString>

class SimHttpServer;

// The support service stand-in: POST /camera_web_support with {"subject", "text"}; every report
// is appended as one JSON line to <state>/support-reports.jsonl.
class SupportService {
public:
    explicit SupportService(QString reportsPath);

    void addRoutes(SimHttpServer& server);
    SimReply report(const SimRequest& request);
    int reportCount() const { return m_reports; }

private:
    QString m_reportsPath;
    int m_reports = 0;
};
