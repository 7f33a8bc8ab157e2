#pragma once

#include <QString>

#include <stdexcept>

// A failed capture: what the operator reads (German) and the cause for IT, kept apart so the
// answer can carry both and the log only the cause.
class CaptureError : public std::runtime_error {
public:
    // Settings errors are the configuration's fault: at start-up they stop the service.
    enum class Kind { Camera, Settings };

    CaptureError(QString operatorText, QString cause, Kind kind = Kind::Camera)
        : std::runtime_error(cause.toStdString()), m_operatorText(std::move(operatorText)),
          m_cause(std::move(cause)), m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }

    const QString& operatorText() const { return m_operatorText; }
    const QString& cause() const { return m_cause; }
    // "<operator text> (<cause>)", the message of a failed answer.
    QString answerMessage() const { return m_operatorText + QStringLiteral(" (") + m_cause + ')'; }

private:
    QString m_operatorText;
    QString m_cause;
    Kind m_kind;
};
