#pragma once

#include "platform/widgets/shadow_tile.h"

#include <QWidget>

#include <memory>

// The route widget of a dialog: a scrim over the whole navigation stack that swallows every
// click and key meant for the pages below, with the dialog's content centred on a card.
class ModalBarrier : public QWidget {
    Q_OBJECT
public:
    ModalBarrier(std::unique_ptr<QWidget> content, bool dismissible, QWidget* parent);

    QWidget* content() const { return m_content; }
    QWidget* card() const { return m_card; }

signals:
    // A click on the scrim outside the card of a dismissible barrier.
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_card;
    QWidget* m_content;
    bool m_dismissible;
    ShadowTile m_cardShadow;
};
