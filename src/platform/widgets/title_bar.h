#pragma once

#include <QWidget>

class IconButton;
class QHBoxLayout;
class QLabel;

// A Material title bar: a blue strip with an optional back control, the title, and trailing
// widgets at its end. Text and icons on it are white.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setBackVisible(bool visible);
    bool isBackVisible() const;
    IconButton* backButton() const { return m_back; }
    // Appends a widget at the trailing end, after `spacingBefore` pixels of space.
    void addTrailingWidget(QWidget* widget, int spacingBefore = 0);

signals:
    void backClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconButton* m_back;
    QLabel* m_title;
    QHBoxLayout* m_trailing;
};
