#include "photo_generator.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtConcurrent/QtConcurrentMap>

#include <cmath>
#include <cstring>

namespace {

// The scene is drawn in these logical units and scaled to the photo's size.
constexpr double sceneWidth = 1500.0;
constexpr double sceneHeight = 1000.0;

// Sensor grain: without it a synthetic JPEG is a fraction of a real one's size, and the app's
// photo pipeline would be tried on unrealistically small answers.
void addGrain(QImage& image, quint64 seed, int amplitude)
{
    quint64 state = seed | 1;
    const int span = 2 * amplitude + 1;
    const qsizetype rowBytes = qsizetype(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y) {
        uchar* pixel = image.scanLine(y);
        qsizetype i = 0;
        while (i < rowBytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            quint64 random = state;
            for (int k = 0; k < 8 && i < rowBytes; ++k, ++i, random >>= 8) {
                const int noise = int(((random & 0xff) * span) >> 8) - amplitude;
                pixel[i] = uchar(qBound(0, pixel[i] + noise, 255));
            }
        }
    }
}

QPolygonF topFace(const QRectF& front, const QPointF& depth)
{
    return QPolygonF{front.topLeft(), front.topRight(), front.topRight() + depth,
                     front.topLeft() + depth};
}

QPolygonF sideFace(const QRectF& front, const QPointF& depth)
{
    return QPolygonF{front.topRight(), front.bottomRight(), front.bottomRight() + depth,
                     front.topRight() + depth};
}

void drawBarcode(QPainter& painter, const QRectF& area, int seed)
{
    quint32 state = 2463534242u + quint32(seed);
    double x = area.left();
    bool bar = true;
    while (x < area.right()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double width = area.width() * (0.006 + (state % 4) * 0.006);
        if (bar)
            painter.fillRect(QRectF(x, area.top(), qMin(width, area.right() - x), area.height()),
                             QColor(25, 25, 25));
        x += width;
        bar = !bar;
    }
}

// Studio sweep: a cool grey wall fading into a lighter floor, lit from the upper left.
void drawBackdrop(QPainter& painter)
{
    QLinearGradient wall(0, 0, 0, sceneHeight);
    wall.setColorAt(0.0, QColor(168, 176, 186));
    wall.setColorAt(0.62, QColor(214, 219, 224));
    wall.setColorAt(1.0, QColor(196, 200, 204));
    painter.fillRect(QRectF(0, 0, sceneWidth, sceneHeight), wall);
    QRadialGradient light(QPointF(480, 300), 900);
    light.setColorAt(0.0, QColor(255, 255, 250, 90));
    light.setColorAt(1.0, QColor(255, 255, 250, 0));
    painter.fillRect(QRectF(0, 0, sceneWidth, sceneHeight), light);
}

// Where the box stands after some quarter turns, in scene units.
struct BoxShape {
    double width; // of the face towards the camera
    double height;
    QPointF depth; // from the front face to the back, drawn at an angle
    QRectF front;
};

BoxShape boxShape(int quarterTurns)
{
    // A quarter turn swaps the long and the short side towards the camera.
    const bool longSideFront = quarterTurns % 2 == 0;
    const double width = longSideFront ? 560 : 360;
    const double depthLength = longSideFront ? 360 : 560;
    const double height = 380;
    const QPointF depth(depthLength * 0.45 * std::cos(M_PI / 6),
                        -depthLength * 0.45 * std::sin(M_PI / 6));
    return {width, height, depth,
            QRectF(750 - (width + depth.x()) / 2, 830 - height, width, height)};
}

void drawShadow(QPainter& painter, const BoxShape& box)
{
    const QRectF& front = box.front;
    QRadialGradient shadow(front.center().x() + box.depth.x() / 2, front.bottom() + 8,
                           box.width * 0.85);
    shadow.setColorAt(0.0, QColor(40, 40, 50, 120));
    shadow.setColorAt(1.0, QColor(40, 40, 50, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(
        QPointF(front.center().x() + box.depth.x() / 2, front.bottom() + box.depth.y() / 3),
        box.width * 0.85, 60);
}

// The front, side and top faces in cardboard; returns the top face, the lid.
QPolygonF drawBox(QPainter& painter, const BoxShape& box)
{
    const QColor cardboard(196, 154, 108);
    QLinearGradient frontShade(box.front.topLeft(), box.front.bottomRight());
    frontShade.setColorAt(0.0, cardboard.lighter(108));
    frontShade.setColorAt(1.0, cardboard.darker(108));
    painter.setPen(QPen(QColor(120, 90, 60), 1.5));
    painter.setBrush(frontShade);
    painter.drawRect(box.front);
    painter.setBrush(cardboard.darker(125));
    painter.drawPolygon(sideFace(box.front, box.depth));
    const QPolygonF lid = topFace(box.front, box.depth);
    painter.setBrush(cardboard.lighter(118));
    painter.drawPolygon(lid);
    return lid;
}

// Packing tape and an arrow that turns with the box, drawn in the lid's own unit square.
void drawLidMarker(QPainter& painter, const QPolygonF& lid, int quarterTurns)
{
    QTransform lidMapping;
    QTransform::quadToQuad(QPolygonF{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)},
                           QPolygonF{lid[3], lid[2], lid[1], lid[0]}, lidMapping);
    painter.save();
    painter.setTransform(lidMapping, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(214, 190, 150));
    painter.drawRect(QRectF(0, 0.42, 1, 0.16)); // packing tape
    painter.translate(0.5, 0.5);
    painter.rotate(90.0 * quarterTurns);
    painter.setBrush(QColor(211, 47, 47));
    painter.drawEllipse(QPointF(0, 0), 0.3, 0.3);
    QPainterPath arrow;
    arrow.moveTo(0, -0.24);
    arrow.lineTo(0.16, 0.02);
    arrow.lineTo(0.06, 0.02);
    arrow.lineTo(0.06, 0.2);
    arrow.lineTo(-0.06, 0.2);
    arrow.lineTo(-0.06, 0.02);
    arrow.lineTo(-0.16, 0.02);
    arrow.closeSubpath();
    painter.setBrush(QColor(250, 250, 250));
    painter.drawPath(arrow);
    painter.restore();
}

// The label on the face towards the camera names that face.
void drawFaceLabel(QPainter& painter, const BoxShape& box, int quarterTurns)
{
    const QChar faceLetter = QChar(u'A' + quarterTurns);
    const QRectF label = box.front.adjusted(box.width * 0.1, box.height * 0.14, -box.width * 0.1,
                                            -box.height * 0.18);
    painter.setPen(QPen(QColor(90, 90, 90), 1));
    painter.setBrush(QColor(246, 244, 238));
    painter.drawRect(label);
    // Text sized by the label's height but shrunk on the narrow faces so it still fits.
    const double textScale = qMin(label.height(), label.width() * 0.55);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(int(textScale * 0.13));
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(label.adjusted(12, 8, -12, 0), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("KORVANE TESTWARE"));
    font.setBold(false);
    font.setPixelSize(int(textScale * 0.09));
    painter.setFont(font);
    painter.drawText(label.adjusted(12, label.height() * 0.2, -12, 0), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Musterartikel · Seite %1").arg(faceLetter));
    font.setBold(true);
    font.setPixelSize(int(label.height() * 0.42));
    painter.setFont(font);
    painter.setPen(QColor(211, 47, 47));
    painter.drawText(label.adjusted(0, 0, -16, -label.height() * 0.3),
                     Qt::AlignRight | Qt::AlignBottom, QString(faceLetter));
    drawBarcode(painter,
                QRectF(label.left() + 12, label.bottom() - label.height() * 0.28,
                       label.width() * 0.55, label.height() * 0.2),
                quarterTurns);
}

} // namespace

PhotoGenerator::PhotoGenerator(QSize size, int jpegQuality)
    : m_size(size), m_jpegQuality(jpegQuality)
{
}

QSize PhotoGenerator::sizeForMegapixels(double megapixels)
{
    // Width a multiple of 3 so the height is exact; rounded down so the limit holds.
    const int third = int(std::floor(std::sqrt(megapixels * 1e6 * 1.5) / 3.0 + 1e-9));
    return {third * 3, third * 2};
}

void PhotoGenerator::prepare()
{
    if (!m_views[0].isNull())
        return;
    // The views are independent: drawn side by side on every core there is.
    const QList<QImage> views = QtConcurrent::blockingMapped(
        QList<int>{0, 1, 2, 3}, [this](int quarterTurns) { return renderView(quarterTurns); });
    std::copy(views.begin(), views.end(), m_views.begin());
    m_work = QImage(m_size, QImage::Format_RGB888);
    m_work.fill(Qt::black); // touched now rather than during the first shot
}

QByteArray PhotoGenerator::nextJpeg(const QDateTime& now)
{
    prepare();
    const int shot = ++m_shots;
    const int turns = (shot - 1) % 4;
    // Copied into the same buffer every time: fresh memory is slow to touch the first time.
    const QImage& view = m_views[turns];
    std::memcpy(m_work.bits(), view.constBits(), size_t(view.sizeInBytes()));
    stamp(m_work, shot, turns, now);

    // Room for the JPEG up front: growing a buffer of megabytes step by step is slow too.
    QByteArray jpeg;
    jpeg.reserve(m_lastJpegSize > 0 ? m_lastJpegSize + m_lastJpegSize / 8
                                    : qsizetype(m_size.width()) * m_size.height() / 3);
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(m_jpegQuality);
    writer.write(m_work);
    m_lastJpegSize = jpeg.size();
    return jpeg;
}

QImage PhotoGenerator::renderView(int quarterTurns) const
{
    QImage image(m_size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(m_size.width() / sceneWidth, m_size.height() / sceneHeight);
    drawBackdrop(painter);
    const BoxShape box = boxShape(quarterTurns);
    drawShadow(painter, box);
    drawLidMarker(painter, drawBox(painter, box), quarterTurns);
    drawFaceLabel(painter, box, quarterTurns);
    painter.end();

    QImage view = image.convertToFormat(QImage::Format_RGB888);
    addGrain(view, 0x9e3779b97f4a7c15ull * quint64(quarterTurns + 1), 12);
    return view;
}

void PhotoGenerator::stamp(QImage& image, int shot, int quarterTurns, const QDateTime& now) const
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(m_size.width() / sceneWidth, m_size.height() / sceneHeight);
    const QRectF box(24, sceneHeight - 104, 560, 80);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(box, 10, 10);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(box.adjusted(18, 8, -18, -40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Aufnahme %1 · Seite %2 · %3°")
                         .arg(shot, 4, 10, QLatin1Char('0'))
                         .arg(QChar(u'A' + quarterTurns))
                         .arg(90 * quarterTurns));
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(box.adjusted(18, 40, -18, -8), Qt::AlignLeft | Qt::AlignVCenter,
                     now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}
