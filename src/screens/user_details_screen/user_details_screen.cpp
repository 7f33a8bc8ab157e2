/*
 * Builds a page with three product lines and one button, and turns a press of that button into the
 * start of a photo series. The constructor creates all widgets, initState() fetches the provider,
 * and each resize refits the button box. A press, or Return or Enter, runs _startPhotoSeries(),
 * which reads the stored login record, packs photo number, total, storage number and user id into
 * one argument object and pushes the capture route. The widgets must exist before
 * _applyScreenSize() runs, because it uses m_buttonBox unchecked.
 */
#include "screens/user_details_screen/user_details_screen.h"

#include "platform/async/future_binding.h"
#include "platform/navigation/navigation_stack.h"
#include "platform/state/provider_scope.h"
#include "platform/theme/material_theme.h"
#include "providers/user_details_provider.h"
#include "screens/camera_file_upload/single_file_upload_args.h"
#include "shared/component/button_component.h"
#include "utils/logger_util.h"

#include <QGridLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int kLinePixelSize = 26;
constexpr int kGapAfterLine = 12;
constexpr int kGapBeforeButton = 40;
constexpr double kButtonWidthFactor = 0.22;

} // namespace

UserDetailsScreen::UserDetailsScreen(const ImgCheckResponseWrapper& product, QWidget* parent)
    : PageScaffold(parent), m_product(product)
{
    setObjectName(QStringLiteral("userDetailsScreen"));
    setTitle(QStringLiteral("Home"));

    auto* body = new QWidget(this);
    // The block sits in the middle of the page; its lines and button keep to its start edge.
    auto* block = new QWidget(body);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Each line brings its own trailing gap, so the space above the button is 12 + 40 = 52 pixels,
    // not 40. The object name is set apart from the visible text.
    const auto addLine = [&](const QString& value, const QString& label, const char* name) {
        QLabel* line = getTitle(value, label, block);
        line->setObjectName(QString::fromLatin1(name));
        column->addWidget(line, 0, Qt::AlignLeft);
        column->addSpacing(kGapAfterLine);
    };
    addLine(m_product.articleNumber, QStringLiteral("Artikel Nummer"), "articleNumberLabel");
    addLine(m_product.brandName, QStringLiteral("Marke"), "brandNameLabel");
    addLine(m_product.lagerNumber, QStringLiteral("Lager Nummer"), "lagerNumberLabel");
    column->addSpacing(kGapBeforeButton);
    // _buttonSection() also assigns m_nextButton, so this call has to come before the shortcuts
    // below connect to it.
    column->addWidget(_buttonSection(block), 0, Qt::AlignLeft);

    auto* centre = new QGridLayout(body);
    centre->addWidget(block, 0, 0, Qt::AlignCenter);
    setBody(body);

    // Qt reports the main Return key and the keypad Enter key as different keys, so each needs its
    // own shortcut. Both go through click(), which takes the same path as a mouse press.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, m_nextButton, &ButtonComponent::click);
    }
}

void UserDetailsScreen::initState()
{
    // The pointer stays null until this runs, and _startPhotoSeries() does nothing while it is
    // null.
    m_userDetailsProvider = &ProviderScope::read<UserDetailsProvider>(this);
    _applyScreenSize();
}

QLabel* UserDetailsScreen::getTitle(const QString& value, const QString& label, QWidget* parent)
{
    auto* line = new QLabel(label + QStringLiteral(" : ") + value, parent);
    line->setFont(MaterialTheme::textFont(kLinePixelSize));
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Product values are shown literally: without this, QLabel would guess the format and could
    // render a value containing tags as rich text.
    line->setTextFormat(Qt::PlainText);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

QWidget* UserDetailsScreen::_buttonSection(QWidget* parent)
{
    // The button has no width of its own and fills this box, which follows the screen width.
    m_buttonBox = new QWidget(parent);
    auto* box = new QVBoxLayout(m_buttonBox);
    box->setContentsMargins(0, 0, 0, 0);
    m_nextButton = new ButtonComponent(
        QStringLiteral("Nächste"), [this] { _startPhotoSeries(); }, {}, m_buttonBox);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    box->addWidget(m_nextButton);
    return m_buttonBox;
}

void UserDetailsScreen::_startPhotoSeries()
{
    if (!m_userDetailsProvider)
        return;
    FutureBinding::whenDone(
        m_userDetailsProvider->getUserLoginInfoProvider(), this,
        [this](const std::optional<LoginResponseWrapper>& record) {
            // With no stored login record there is no user id to pass on, so the press ends here
            // and the page stays as it is.
            if (!record)
                return;
            // Only the exact text "No" (no original packaging) needs all four sides.
            const int total = m_product.ovp == QLatin1String("No") ? 4 : 1;
            // For ovp "No", storage number "L7" and user id 12 the arguments are 1, 4, "L7" and
            // "12". Any other ovp text, including "no" or an empty one, gives a total of 1.
            const SingleFileUploadArgs args = SingleFileUploadArgs().copyWith(
                1, total, m_product.lagerNumber, QString::number(record->userId));
            // The arguments travel inside a QVariant, so the receiver has to take them out as
            // SingleFileUploadArgs.
            if (NavigationStack* stack = NavigationStack::of(this))
                stack->pushNamed(QStringLiteral("indusrtialCamera"), QVariant::fromValue(args));
        },
        [] {
            // An unreadable stored record: nothing to show the operator, but leave a trace.
            LoggerUtil::printException(std::current_exception());
        });
}

void UserDetailsScreen::resizeEvent(QResizeEvent* event)
{
    PageScaffold::resizeEvent(event);
    _applyScreenSize();
}

void UserDetailsScreen::_applyScreenSize()
{
    // The width comes from the top-level window, not from this page, so the button keeps its share
    // of the whole window. A window 1280 pixels wide gives 281.6, rounded to 282.
    m_size = window()->size();
    m_buttonBox->setFixedWidth(qRound(m_size.width() * kButtonWidthFactor));
}
