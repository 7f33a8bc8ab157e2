#pragma once

#include <QAbstractButton>

// The capture screen's empty state: a rounded panel inviting a tap ("Zum Fotografieren
// anklicken" above the add_a_photo icon). A click, or Space while it has focus, starts a capture.
class CaptureArea : public QAbstractButton {
    Q_OBJECT
public:
    explicit CaptureArea(QWidget* parent = nullptr);

    static QString caption() { return QStringLiteral("Zum Fotografieren anklicken"); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_keyboardFocus = false;
};
