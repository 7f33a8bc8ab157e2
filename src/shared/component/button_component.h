#pragma once

#include <QAbstractButton>

#include <functional>
#include <optional>

// The application's wide, rounded button. Its colour tells whether it does anything: blue with
// an action, grey (and inert) without. While the work it started runs, its owner marks it busy:
// a spinner turns beside the title and further taps and keys do nothing, so a second press
// cannot start the same work twice. Without a width it takes all the width it is given. A title
// too long for the button at the usual size is set smaller, never cut.
class CircularProgressIndicator;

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

    // Busy: the action does not run again until the owner clears it (when the answer or the
    // failure has arrived). The button keeps its colour, focus and title.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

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
    void resizeEvent(QResizeEvent* event) override;

private:
    void runAction();
    void placeSpinner();

    std::function<void()> m_onTap;
    std::optional<double> m_width;
    bool m_busy = false;
    CircularProgressIndicator* m_spinner = nullptr;
};
