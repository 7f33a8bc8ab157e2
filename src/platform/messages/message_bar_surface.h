#pragma once

#include <QWidget>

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
};
