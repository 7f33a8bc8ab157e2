#pragma once

#include <QString>

#include <boost/json/object.hpp>

// The signed-in user as the backend returns it; also the record kept in the preferences.
class LoginResponseWrapper {
public:
    qint64 userId = 0;
    QString appVersion;
    QString warehouseName;
    QString token;
    QString userName;

    static LoginResponseWrapper fromJson(const boost::json::object& json);
    boost::json::object toJson() const;
};
