#pragma once

#include <QAbstractButton>

class CircularProgressIndicator;

// The capture screen's empty state: a rounded panel inviting a tap ("Zum Fotografieren
// anklicken" above the add_a_photo icon). A click starts a capture. While one runs a spinner
// takes the icon's place; the area still takes taps, since a newer shot replaces the older.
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

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the icon goes, given the caption's font: below the caption, centred.
    QRect iconRect(const QFont& captionFont) const;

    bool m_busy = false;
    CircularProgressIndicator* m_spinner = nullptr;
};
