/*
 * Declares the start page, which keeps the operator's id from construction on, gets its provider
 * in initState() and sizes its button at each show and resize.
 */
#pragma once

#include "platform/widgets/page_scaffold.h"

#include <QString>

class ButtonComponent;
class HomeProvider;
class IconButton;
class QLabel;

// The signed-in operator's start page: fetches the next scanned product, or signs out.
class HomeScreen : public PageScaffold {
    Q_OBJECT

public:
    explicit HomeScreen(const QString& userId, QWidget* parent = nullptr);

    void initState() override;

    QString userId() const { return m_userId; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _nextProduct();
    void _logout();
    void _applyScreenSize();

    QString m_userId;
    // Null until initState().
    HomeProvider* _homeProvider = nullptr;

    QLabel* m_logoutText;
    IconButton* m_logoutButton;
    QWidget* m_nextButtonBox;
    ButtonComponent* m_nextButton;
    // Set at the first show, so the focus is placed just once.
    bool m_focusPlaced = false;
};
