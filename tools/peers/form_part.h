#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One part of a multipart/form-data body, as MultipartFormReader read it.
struct FormPart {
    QString name;
    std::optional<QString> fileName;
    QByteArray contentType;
    QByteArray content;
};
