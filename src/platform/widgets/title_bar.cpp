/*
 * Arranges an optional back button, a title and trailing widgets in one row and paints the
 * coloured strip behind them. A click on the button leaves as the backClicked signal; the bar
 * itself does not navigate. Title and back state live in the child widgets, and the getters read
 * them from there.
 */
#include "platform/widgets/title_bar.h"

#include "platform/theme/material_icons.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
constexpr int kHeight = 56;
}

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent), m_back(new IconButton(MaterialIcons::arrowBack, 24, this)),
      m_title(new QLabel(this)), m_trailing(new QHBoxLayout)
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(kHeight);
    QPalette onPrimary = palette();
    // Child widgets inherit this palette, so the label and a button without its own colour turn
    // white.
    onPrimary.setColor(QPalette::WindowText, Qt::white);
    onPrimary.setColor(QPalette::ButtonText, Qt::white);
    setPalette(onPrimary);

    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAccessibleName(tr("Zurück"));
    m_back->setToolTip(tr("Zurück"));
    m_back->setFixedSize(kHeight, kHeight);
    m_back->hide();
    connect(m_back, &IconButton::clicked, this, &TitleBar::backClicked);

    m_title->setObjectName(QStringLiteral("titleBarTitle"));
    m_title->setFont(MaterialTheme::textFont(20, QFont::Medium));

    m_trailing->setContentsMargins(0, 0, 0, 0);
    m_trailing->setSpacing(0);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(0);
    layout->addWidget(m_back);
    // A hidden back button takes no room: the title starts at 16 pixels, or at 56 + 16 = 72 beside
    // the button.
    layout->addSpacing(16);
    layout->addWidget(m_title);
    layout->addStretch(1);
    layout->addLayout(m_trailing);
}

void TitleBar::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString TitleBar::title() const
{
    return m_title->text();
}

void TitleBar::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
}

bool TitleBar::isBackVisible() const
{
    // Holds also while the bar is off screen, when isVisible() would be false.
    return !m_back->isHidden();
}

void TitleBar::addTrailingWidget(QWidget* widget, int spacingBefore)
{
    if (spacingBefore > 0)
        m_trailing->addSpacing(spacingBefore);
    m_trailing->addWidget(widget);
}

void TitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), MaterialTheme::primary());
}
