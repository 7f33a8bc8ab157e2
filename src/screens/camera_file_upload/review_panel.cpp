/*
 * Draws a photo fitted into a rounded grey panel and turns a spinner over it while a new one is
 * taken. The photo's proportions and the width and height limits together fix the widget's size.
 * Painting then scales the photo once and reuses that pixmap until the photo, the size or the
 * screen's pixel ratio changes.
 */
#include "screens/camera_file_upload/review_panel.h"

#include "platform/widgets/circular_progress_indicator.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kPanelRadius = 20;
const QColor kFill(0xee, 0xee, 0xee);
constexpr int kBusySpinnerSize = 50;
constexpr int kSpinnerDisc = 72;

} // namespace

ReviewPanel::ReviewPanel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ReviewPanel::setImage(const QImage& image)
{
    m_image = image;
    // A new photo of the same proportions leaves the widget's size unchanged, so no resize would
    // drop the old pixmap; it has to go here.
    m_scaled = QPixmap();
    updatePanelSize();
    update();
}

void ReviewPanel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // Built at the first busy state and then kept; later calls just move it and show or hide it.
    if (busy && !m_spinner) {
        m_spinner = CircularProgressIndicator::busyOverlay(this, kBusySpinnerSize);
    }
    if (m_spinner) {
        m_spinner->move(rect().center() - QPoint(kBusySpinnerSize / 2, kBusySpinnerSize / 2));
        m_spinner->setVisible(busy);
    }
    update();
}

void ReviewPanel::setPanelWidth(int width, int maxHeight)
{
    m_width = width;
    m_maxHeight = maxHeight;
    updatePanelSize();
}

void ReviewPanel::updatePanelSize()
{
    int height = m_maxHeight;
    // At width 400 a 1600x1200 photo gives 300; a 1200x1600 one gives 533, which a maximum of 480
    // cuts down. With no photo the maximum stands.
    if (!m_image.isNull() && m_image.width() > 0)
        height = qMin(m_maxHeight, qRound(qreal(m_width) * m_image.height() / m_image.width()));
    setFixedSize(m_width, height);
}

QRect ReviewPanel::photoRect() const
{
    if (m_image.isNull())
        return {};
    // Fitted, never cropped: a tall photo leaves room at the sides.
    QRect target(QPoint(0, 0), m_image.size().scaled(size(), Qt::KeepAspectRatio));
    // That 1200x1600 photo in 400x480 becomes 360x480, with 20 left on either side.
    target.moveCenter(rect().center());
    return target;
}

void ReviewPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
    painter.fillPath(shape, kFill);
    if (m_image.isNull())
        return;

    const QRect target = photoRect();
    const qreal ratio = devicePixelRatioF();
    // A 360x480 target at a ratio of 1.5 needs 540x720 pixels; comparing with that also catches a
    // move to a screen with another ratio.
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        // The photo was decoded for the panel's size, so this is usually a plain conversion.
        m_scaled = QPixmap::fromImage(
            m_image.size() == pixels
                ? m_image
                : m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Makes the pixmap draw at its logical size, 360x480 again.
        m_scaled.setDevicePixelRatio(ratio);
    }
    painter.setClipPath(shape);
    painter.drawPixmap(target.topLeft(), m_scaled);
    if (m_busy) {
        // A light disc under the spinner keeps it visible on any photo.
        QRect disc(0, 0, kSpinnerDisc, kSpinnerDisc);
        disc.moveCenter(rect().center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 220));
        painter.drawEllipse(disc);
    }
}

void ReviewPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scaled = QPixmap();
    if (m_spinner)
        m_spinner->move(rect().center() - QPoint(kBusySpinnerSize / 2, kBusySpinnerSize / 2));
}
