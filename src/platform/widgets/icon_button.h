#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

// A round, borderless button showing one glyph of the Material Icons font. Without a colour
// of its own it takes the text colour of its surroundings (white on a title bar).
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(QChar glyph, int pixelSize, QWidget* parent = nullptr);

    void setGlyph(QChar glyph);
    QChar glyph() const { return m_glyph; }
    void setColor(const QColor& color);
    QColor color() const;
    int pixelSize() const { return m_pixelSize; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The round area the hover and focus layers fill, centred in the button.
    QRectF highlightCircle() const;

    QChar m_glyph;
    int m_pixelSize;
    std::optional<QColor> m_color;
};
