#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

// Notes when a widget has finished its next paint, that is when its pixels are in the window's
// backing store. An event filter sees a paint event before the widget does, so the probe lets
// the widget paint inside the filter and takes the time afterwards.
class PaintProbe : public QObject {
    Q_OBJECT
public:
    explicit PaintProbe(QObject* parent = nullptr);
    ~PaintProbe() override;

    // Arms the probe for the next paint of `widget` that happens while it is visible.
    void watch(QWidget* widget);
    std::optional<qint64> paintedNs() const { return m_paintedNs; }

signals:
    void painted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_widget;
    std::optional<qint64> m_paintedNs;
};
