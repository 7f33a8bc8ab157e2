#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

class CircularProgressIndicator;

// The captured photo for review in a rounded panel of a given width, as tall as the photo's
// aspect ratio asks (up to a maximum). It does not react to input. While a new photo is being
// taken a spinner turns over the photo's middle.
class ReviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit ReviewPanel(QWidget* parent = nullptr);

    // Replaces the photo; the previous one is released.
    void setImage(const QImage& image);
    QImage image() const { return m_image; }

    void setPanelWidth(int width, int maxHeight);
    // The rectangle the photo is drawn in, in widget coordinates.
    QRect photoRect() const;

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePanelSize();

    QImage m_image;
    // The photo scaled for the current size, made once per size and photo, not per paint.
    QPixmap m_scaled;
    int m_width = 0;
    int m_maxHeight = 0;
    bool m_busy = false;
    CircularProgressIndicator* m_spinner = nullptr;
};
