#pragma once

#include <QMetaType>
#include <QString>

#include <boost/json/object.hpp>

// The next product to photograph, as the image check returns it.
class ImgCheckResponseWrapper {
public:
    QString ovp;
    QString articleNumber;
    QString brandName;
    QString lagerNumber;

    static ImgCheckResponseWrapper fromJson(const boost::json::object& json);
    boost::json::object toJson() const;
};

Q_DECLARE_METATYPE(ImgCheckResponseWrapper)
