#pragma once

#include "platform/widgets/shadow_tile.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class CastShadow;

// The dark surface of a message bar: a rounded card when floating, a plain strip otherwise.
class MessageBarSurface : public QWidget {
    Q_OBJECT
public:
    explicit MessageBarSurface(QWidget* parent);

    void setFloating(bool floating);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_floating = false;
    std::optional<ShadowTile> m_shadowTile; // blurred once, at the first floating bar
    QPointer<CastShadow> m_shadow;          // a sibling, while floating
};
