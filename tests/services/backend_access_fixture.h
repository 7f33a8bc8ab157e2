#pragma once

#include "platform/http/http_response.h"
#include "platform/registry/service_registry.h"
#include "services/networks/dio_client_network.h"
#include "services/networks/dio_storage_box_client_network.h"
#include "support/app_harness.h"

#include <QString>

#include <boost/json/serialize.hpp>

#include <memory>
#include <optional>

// What the tests of the configured clients share: the application's services against the
// harness's scripted peers (built once per test process, in initTestCase), reset before each
// test function. A second base of the test class.
class BackendAccessFixture {
protected:
    template <typename T> T& service() { return m_harness->services.get<T>(); }

    // The body of an answer or error result as text: JSON compact, text as "text:...".
    static QString resultText(const HttpResponseBody& body)
    {
        if (const auto* value = std::get_if<boost::json::value>(&body))
            return QString::fromStdString(boost::json::serialize(*value));
        if (const auto* text = std::get_if<QString>(&body))
            return QStringLiteral("text:") + *text;
        return QStringLiteral("<absent>");
    }

    // Both HTTP clients as the splash (without a token) or a sign-in (with one) builds them.
    void buildClients(const std::optional<QString>& token)
    {
        service<DioClientNetwork>().initializeDioClientNetwork(token);
        service<DioStorageBoxClientNetwork>().initializeDioStorageBoxClientNetwork();
    }

    std::unique_ptr<AppHarness> m_harness;
};
