#pragma once

#include <QObject>
#include <QString>

// Holds the text of an input field for its owner, who keeps it across redraws of the field.
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

signals:
    void textChanged(const QString& text);

private:
    QString m_text;
};
