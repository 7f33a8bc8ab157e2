#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

// Shows the reference pipeline's photo the way the review panel shows the application's:
// fitted into the panel, scaled smoothly once per photo, so both pipelines end in the same
// kind of paint.
class ReferencePanel : public QWidget {
    Q_OBJECT
public:
    explicit ReferencePanel(QWidget* parent = nullptr);

    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QPixmap m_scaled;
};
