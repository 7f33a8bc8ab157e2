#pragma once

#include <QImage>
#include <QWidget>

// Shows the reference pipeline's photo, which comes already at its size in the panel: painting
// is a plain copy into the window, centred, with no scaling or conversion on the way.
class ReferencePanel : public QWidget {
    Q_OBJECT
public:
    explicit ReferencePanel(QWidget* parent = nullptr);

    // Keeps a shallow copy; clear() lets the pipeline write its buffers again without copying.
    void setImage(const QImage& image);
    void clear() { setImage({}); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
