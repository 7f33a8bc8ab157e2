#pragma once

#include <QAbstractButton>

#include <functional>
#include <optional>

// The application's wide, rounded button. Its colour tells whether it does anything: blue with
// an action, grey (and inert) without. It has no pressed, hover or busy look, and a tap while
// earlier work still runs simply runs the action again. Without a width it takes all the width
// it is given. A title too long for the button at the usual size is set smaller, never cut.
class ButtonComponent : public QAbstractButton {
    Q_OBJECT
public:
    explicit ButtonComponent(const QString& title, std::function<void()> onTap = {},
                             std::optional<double> width = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return text(); }
    void setOnTap(std::function<void()> onTap);
    bool hasAction() const { return bool(m_onTap); }
    void setButtonWidth(std::optional<double> width);
    QColor fillColor() const;

    // Where the title goes, and the font it is drawn in: the usual 26 px, or the largest size
    // below that at which the whole title fits.
    QRect titleRect() const;
    QFont titleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void runAction();

    std::function<void()> m_onTap;
    std::optional<double> m_width;
};
