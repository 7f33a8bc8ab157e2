#pragma once

#include <QAbstractButton>

// The capture screen's empty state: a rounded panel inviting a tap ("Zum Fotografieren
// anklicken" above the add_a_photo icon). A click, or Space while it has focus, starts a capture.
class CaptureArea : public QAbstractButton {
    Q_OBJECT
public:
    explicit CaptureArea(QWidget* parent = nullptr);

    static QString caption() { return QStringLiteral("Zum Fotografieren anklicken"); }

    // Where the caption may go, and its font: the usual 30 px bold, or the largest size below
    // that at which every word, and the caption above the icon, fit the panel.
    QRect captionArea() const;
    QFont captionFont() const;
    static constexpr int captionFlags = Qt::AlignHCenter | Qt::TextWordWrap;

protected:
    void paintEvent(QPaintEvent* event) override;
};
