#pragma once

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class QFocusEvent;

// The keyboard focus ring: a contrasting outline a little outside the focused control, shown
// only while the focus came from the keyboard (Tab, Backtab, a shortcut, or a move the program
// made while the keyboard was in use), never after a click. One click-through widget laid over
// the nearest parent with room for it draws the ring, so the ring may lie outside the control
// without the control growing or its neighbours moving.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    // The control's visible shape in its own coordinates: a rounded rectangle.
    struct Outline {
        QRectF rect;
        qreal radius = 0;
        // A part of the ring left out, such as behind a label that sits on the border.
        QRectF gap = {};
    };
    using OutlineSource = std::function<Outline()>;

    static constexpr int thickness = 3;
    // The gap between the control's shape and the ring.
    static constexpr int offset = 2;

    // Gives `control` a ring that follows its focus events.
    static void attach(QWidget* control, OutlineSource outline);
    // For a control whose focus lands on an inner editor: call with that editor's focus events.
    static void handleFocusEvent(QWidget* control, const QFocusEvent* event, OutlineSource outline);
    // The ring shown around `control` right now, or nullptr.
    static FocusRing* around(const QWidget* control);

    // The ring's centre line, in the coordinates of the control it surrounds.
    QRectF ringRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the ring goes, in the control's coordinates.
    struct Placement {
        QRectF centreLine;
        qreal radius = 0;
        QRectF gap;
        QRect area; // the ring widget's geometry: the centre line and the stroke around it
    };

    explicit FocusRing(QWidget* parent);
    static Placement placementFor(const QWidget* control, const OutlineSource& outline);
    static QWidget* hostFor(QWidget* control, const QRect& area);
    static void showAround(QWidget* control, OutlineSource outline);
    void release();
    void follow();

    QPointer<QWidget> m_control;
    QList<QPointer<QWidget>> m_watched;
    OutlineSource m_outline;
    QRectF m_ring;
    qreal m_radius = 0;
    QRectF m_gap;
};
