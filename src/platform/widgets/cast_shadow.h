#pragma once

#include "platform/widgets/shadow_tile.h"

#include <QPointer>
#include <QWidget>

// The shadow a widget casts onto its siblings, painted by a see-through widget laid over them
// that clicks pass through. Keep it stacked above the siblings and below the caster (raise()
// it, then the caster).
class CastShadow : public QWidget {
    Q_OBJECT
public:
    // Follows `caster`, a widget with a parent, and is its sibling.
    CastShadow(QWidget* caster, ShadowTile shadow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> m_caster;
    ShadowTile m_shadow;
};
