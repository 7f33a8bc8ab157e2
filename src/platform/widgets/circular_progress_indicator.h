#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// An indeterminate Material spinner: a rotating arc that grows and shrinks. It only animates
// while visible.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressIndicator(QWidget* parent = nullptr);
    // A spinner laid over `parent` while it waits: `size` pixels square, named "busyIndicator",
    // letting clicks through to the widget under it.
    static CircularProgressIndicator* busyOverlay(QWidget* parent, int size);

    bool isSpinning() const;
    // On a coloured surface (a busy button) the arc is drawn in the surface's text colour.
    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    QVariantAnimation* m_animation;
};
