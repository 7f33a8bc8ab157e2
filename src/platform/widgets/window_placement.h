#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

// Where a top-level window opens: on the screen's available area, maximised the first time,
// afterwards where the user left it. Size, position and maximised state go to the per-user
// settings under a key of their own when the window closes. A place saved on a larger monitor,
// or on one that is no longer attached, is pulled back into the available area.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    // Watches `window` without owning it; keep this object as long as the window is to be
    // remembered. `preferredSize` is the window's size when it leaves the maximised state the first
    // time, as far as the screen allows.
    WindowPlacement(QWidget* window, QString settingsKey, QSize preferredSize,
                    QObject* parent = nullptr);

    // Places the window as above and shows it.
    void show();
    // Writes the window's place to the settings (also done when it closes).
    void save() const;

    // `wanted` shrunk where it is larger than `room`, then moved inside it.
    static QRect fitted(const QRect& wanted, const QRect& room);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QByteArray savedPlace() const;

    QPointer<QWidget> m_window;
    QString m_key;
    QSize m_preferredSize;
};
