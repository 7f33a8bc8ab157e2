/*
 * Wraps one editing widget, a QLineEdit or a QPlainTextEdit chosen once by the maximum line count,
 * in an outline and label painted by the field itself. Typing goes through onEditorTextChanged
 * into the controller, and a change made by the controller comes back through the connection set
 * up in bindController; m_syncing keeps the two from answering each other. Validation puts a
 * wrapped message in a label under the outline. Focus and Enter are seen through an event filter
 * on the editor, since the editor, not the field, holds the focus.
 */
#include "shared/component/textfield_component.h"

#include "platform/theme/material_icons.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/focus_ring.h"
#include "platform/widgets/icon_button.h"
#include "platform/widgets/text_editing_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Left and right content padding as designed; the vertical padding centres one line of text
// in a comfortable outline and leaves room for the label floating on the border.
constexpr int kPaddingLeft = 25;
constexpr int kPaddingRight = 16;
constexpr int kPaddingVertical = 18;
constexpr int kPaddingVerticalMultiline = 16;
// An upper limit: a low outline uses half its height instead.
constexpr int kFieldRadius = 30;
constexpr int kInputPixelSize = 24; // small headline
constexpr int kLabelPixelSize = 14; // small title
constexpr int kFloatingPixelSize = 12;
constexpr int kErrorPixelSize = 12;
constexpr int kErrorMaxLines = 2;
// Left clear on both sides of the floating label, in the outline and in the focus ring alike.
constexpr int kLabelGapPadding = 4;
constexpr int kEyeSize = 40;

// The usual style masks passwords with a large disc, which is far too heavy at the input's
// text size; a bullet is what Material fields show.
class PasswordBulletStyle : public QProxyStyle {
public:
    // QWidget::setStyle does not take ownership, so the style is made a child of the line edit and
    // dies with it.
    explicit PasswordBulletStyle(QObject* owner) { setParent(owner); }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// The line limits are forced into range: a maxLine of 0 becomes 1, and a minimumLines of 5 with a
// maxLine of 3 becomes 3. The order of the steps matters. The editor must exist before the row is
// built, the eye before updateEyeAndEcho, and the font before the height is measured. The
// controller comes last because loading its text already runs onEditorTextChanged.
TextFiledComponent::TextFiledComponent(TextEditingController* controller, const QString& hintText,
                                       KeyboardType keyboardType, Validator validator,
                                       TextFieldOptions options, QWidget* parent)
    : QWidget(parent), m_controller(controller),
      m_label(hintText.isEmpty() ? QString() : hintText + QLatin1Char('*')),
      m_keyboardType(keyboardType), m_validator(std::move(validator)),
      m_maxLine(std::max(1, options.maxLine)),
      m_minimumLines(std::clamp(options.minimumLines, 1, std::max(1, options.maxLine))),
      m_showPassword(options.showPassword),
      m_onTrailingIconPressed(std::move(options.onTrailingIconPressed)), m_error(new QLabel(this))
{
    setAccessibleName(m_label);
    QWidget* editorWidget = m_maxLine > 1 ? createTextEdit() : createLineEdit();
    setUpEditor(editorWidget);
    QHBoxLayout* inputRow = createInputRow(editorWidget);
    setUpErrorLabel();

    // The floating label hangs half above the outline.
    const int overhang = QFontMetrics(floatingLabelFont()).height() / 2;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, overhang, 0, 0);
    layout->setSpacing(4);
    // The row has to stay the first item, as outlineRect looks it up by index 0.
    layout->addLayout(inputRow);
    layout->addWidget(m_error);

    updateEyeAndEcho();
    updateEditorHeight();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bindController();
}

QWidget* TextFiledComponent::createTextEdit()
{
    m_textEdit = new QPlainTextEdit(this);
    m_textEdit->setFrameShape(QFrame::NoFrame);
    // Without this, Tab would insert a tab character and keep the keyboard user inside the field.
    m_textEdit->setTabChangesFocus(true);
    m_textEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no document margin the text starts at the editor's own corner, where paintEvent puts
    // the resting label.
    m_textEdit->document()->setDocumentMargin(0);
    m_textEdit->viewport()->setAutoFillBackground(false);
    if (m_keyboardType == KeyboardType::Multiline)
        m_textEdit->setInputMethodHints(Qt::ImhMultiLine);
    connect(m_textEdit, &QPlainTextEdit::textChanged, this,
            &TextFiledComponent::onEditorTextChanged);
    return m_textEdit;
}

QWidget* TextFiledComponent::createLineEdit()
{
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setFrame(false);
    m_lineEdit->setTextMargins(0, 0, 0, 0);
    m_lineEdit->setStyle(new PasswordBulletStyle(m_lineEdit));
    connect(m_lineEdit, &QLineEdit::textChanged, this, &TextFiledComponent::onEditorTextChanged);
    // This covers a single line only; for several lines eventFilter emits the signal.
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &TextFiledComponent::submitted);
    return m_lineEdit;
}

void TextFiledComponent::setUpEditor(QWidget* editorWidget)
{
    QPalette editorPalette = palette();
    // The field paints the resting label beneath its child editor, so an opaque base would hide
    // it.
    editorPalette.setColor(QPalette::Base, Qt::transparent);
    editorPalette.setColor(QPalette::Text, QColor(0, 0, 0, 222));
    editorWidget->setObjectName(QStringLiteral("editor"));
    editorWidget->setFont(MaterialTheme::textFont(kInputPixelSize));
    editorWidget->setPalette(editorPalette);
    editorWidget->setAccessibleName(m_label);
    editorWidget->installEventFilter(this);
    // Giving the field focus puts the cursor in the editor.
    setFocusProxy(editorWidget);
    setFocusPolicy(Qt::StrongFocus);
}

QHBoxLayout* TextFiledComponent::createInputRow(QWidget* editorWidget)
{
    const int vertical = m_textEdit ? kPaddingVerticalMultiline : kPaddingVertical;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kPaddingLeft, vertical, kPaddingRight, vertical);
    row->setSpacing(8);
    row->addWidget(editorWidget, 1);
    // What counts is whether the option is present, not its value: false still creates the eye,
    // showing a readable password. With the eye, the right margin is 16 - (40 - 24) / 2 = 8 px,
    // and the 8 px of blank button around the glyph make up the designed 16.
    if (m_showPassword) {
        m_eye = new IconButton(MaterialIcons::visibility, 24, this);
        m_eye->setObjectName(QStringLiteral("trailingIcon"));
        m_eye->setColor(MaterialTheme::primary());
        m_eye->setFixedSize(kEyeSize, kEyeSize);
        m_eye->setFocusPolicy(Qt::NoFocus); // Tab goes from field to field
        connect(m_eye, &IconButton::clicked, this, &TextFiledComponent::onTrailingIconClicked);
        // The glyph sits 16 px in from the right edge, not the button's touch area.
        row->setContentsMargins(kPaddingLeft, vertical, kPaddingRight - (kEyeSize - 24) / 2,
                                vertical);
        row->addWidget(m_eye, 0, Qt::AlignVCenter);
    }
    return row;
}

void TextFiledComponent::setUpErrorLabel()
{
    m_error->setObjectName(QStringLiteral("errorText"));
    m_error->setFont(MaterialTheme::textFont(kErrorPixelSize));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, MaterialTheme::error());
    m_error->setPalette(errorPalette);
    m_error->setContentsMargins(kPaddingLeft, 0, kPaddingRight, 0);
    // A hidden label takes no room in the layout, so the field grows only while there is a
    // message.
    m_error->hide();
}

// The controller's text wins at the start and replaces whatever the editor holds. Without a
// controller the text lives in the editor alone. The connection has the field as its context, so
// it ends when the field is destroyed.
void TextFiledComponent::bindController()
{
    if (!m_controller)
        return;
    setEditorText(m_controller->text());
    connect(m_controller, &TextEditingController::textChanged, this, [this](const QString& t) {
        if (!m_syncing && t != editorText())
            setEditorText(t);
    });
}

void TextFiledComponent::setShowPassword(bool showPassword)
{
    m_showPassword = showPassword;
    updateEyeAndEcho();
}

bool TextFiledComponent::isLabelFloating() const
{
    const QWidget* edit = editor();
    return !editorText().isEmpty() || (edit && edit->hasFocus());
}

// Asks the line edit for its actual echo mode rather than the flag, so a field of several lines is
// never reported as obscured.
bool TextFiledComponent::isObscured() const
{
    return m_lineEdit && m_lineEdit->echoMode() == QLineEdit::Password;
}

// The constructor creates exactly one of the two editors, and the choice never changes afterwards.
QWidget* TextFiledComponent::editor() const
{
    if (m_lineEdit)
        return m_lineEdit;
    return m_textEdit;
}

QColor TextFiledComponent::outlineColor() const
{
    return MaterialTheme::primary();
}

// Without a validator every text is valid, and an earlier message is cleared. Validity depends on
// whether a message is returned, not on its length: an empty string makes the field invalid but
// shows nothing.
bool TextFiledComponent::validate()
{
    const std::optional<QString> message =
        m_validator ? m_validator(editorText()) : std::optional<QString>();
    setErrorText(message.value_or(QString()));
    return !message.has_value();
}

QSize TextFiledComponent::sizeHint() const
{
    return {280, QWidget::sizeHint().height()};
}

QSize TextFiledComponent::minimumSizeHint() const
{
    // Leaves 40 px for the text itself: 25 + 16 + 40 = 81 px in all, or 121 px with the eye.
    return {kPaddingLeft + kPaddingRight + 40 + (m_eye ? kEyeSize : 0),
            QWidget::minimumSizeHint().height()};
}

QString TextFiledComponent::editorText() const
{
    if (m_lineEdit)
        return m_lineEdit->text();
    return m_textEdit->toPlainText();
}

void TextFiledComponent::setEditorText(const QString& text)
{
    if (m_lineEdit)
        m_lineEdit->setText(text);
    else
        m_textEdit->setPlainText(text);
}

void TextFiledComponent::onEditorTextChanged()
{
    // Typing only updates the text; a shown message stays until the form validates again.
    if (m_controller) {
        // While the flag is set, the controller's change signal is ignored; otherwise it could set
        // the editor's text in the middle of typing and move the cursor.
        m_syncing = true;
        m_controller->setText(editorText());
        m_syncing = false;
    }
    // With equal limits the height is fixed, so there is nothing to measure again.
    if (m_textEdit && m_minimumLines != m_maxLine)
        updateEditorHeight();
    // The first character typed or the last one deleted can move the label, which only a repaint
    // shows.
    update();
}

void TextFiledComponent::onTrailingIconClicked()
{
    if (!m_onTrailingIconPressed)
        return;
    const auto callback = m_onTrailingIconPressed; // the owner may replace it while it runs
    // Only reports the wanted value: a masked field passes false. The display changes once the
    // owner calls setShowPassword.
    callback(!m_showPassword.value_or(false));
}

void TextFiledComponent::updateEyeAndEcho()
{
    // True means masked here, whatever the name suggests. The glyph shows the present state, while
    // the accessible name tells what a click will do.
    const bool obscured = m_showPassword.value_or(false);
    if (m_lineEdit)
        m_lineEdit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (m_eye) {
        m_eye->setGlyph(obscured ? MaterialIcons::visibilityOff : MaterialIcons::visibility);
        m_eye->setAccessibleName(obscured ? tr("Passwort anzeigen") : tr("Passwort verbergen"));
    }
}

// A line edit gets the height of one text line plus a little slack. A text edit grows with its
// content between its limits: with a minimum of 2 and a maximum of 5, one used line gives 2 and
// seven give 5, and the rest scrolls. Changing the fixed height makes the surrounding layout
// adjust.
void TextFiledComponent::updateEditorHeight()
{
    const QFontMetrics metrics(editor()->font());
    if (m_lineEdit) {
        m_lineEdit->setFixedHeight(metrics.height() + 4);
        return;
    }
    int lines = m_minimumLines;
    if (m_minimumLines != m_maxLine) {
        // The plain-text layout measures its height in lines.
        const auto* layout =
            qobject_cast<QPlainTextDocumentLayout*>(m_textEdit->document()->documentLayout());
        const int used = layout ? int(layout->documentSize().height()) : 1;
        lines = std::clamp(used, m_minimumLines, m_maxLine);
    }
    const QMargins margins = m_textEdit->contentsMargins();
    m_textEdit->setFixedHeight(lines * metrics.lineSpacing() + margins.top() + margins.bottom() +
                               2);
}

void TextFiledComponent::setErrorText(const QString& text)
{
    // The full message is kept, because the label holds only the wrapped and possibly shortened
    // form, which is worked out afresh for each width.
    m_errorText = text;
    m_error->setVisible(!text.isEmpty());
    updateErrorLabel();
}

void TextFiledComponent::updateErrorLabel()
{
    if (m_errorText.isEmpty())
        return;
    // Wrap to at most two lines, the second elided.
    const QFont font = m_error->font();
    const QFontMetrics metrics(font);
    // Matches the label's side margins: a field 280 px wide leaves 239 px. The lower bound keeps
    // the width positive before the field has a real size.
    const int width = std::max(1, this->width() - kPaddingLeft - kPaddingRight);
    QTextLayout layout(m_errorText, font);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what fits, so the
        // ellipsis appears exactly when something is left over.
        if (lines.size() == kErrorMaxLines - 1) {
            lines << metrics.elidedText(m_errorText.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << m_errorText.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    m_error->setText(lines.join(QLatin1Char('\n')));
}

// The row's geometry includes its content margins, so this is the padded box around the editor and
// the eye, without the label's overhang or the message.
QRect TextFiledComponent::outlineRect() const
{
    const QLayoutItem* box = layout()->itemAt(0);
    return box->geometry();
}

QFont TextFiledComponent::restingLabelFont() const
{
    return MaterialTheme::textFont(kLabelPixelSize, QFont::Medium);
}

QFont TextFiledComponent::floatingLabelFont() const
{
    return MaterialTheme::textFont(kFloatingPixelSize, QFont::Medium);
}

QRectF TextFiledComponent::floatingLabelRect() const
{
    if (m_label.isEmpty() || !isLabelFloating())
        return {};
    // The half-pixel inset puts the one-pixel line on pixel centres, so it stays sharp; paintEvent
    // uses the same rectangle.
    const QRectF outline = QRectF(outlineRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(kFieldRadius, outline.height() / 2);
    const QFontMetrics metrics(floatingLabelFont());
    // The label starts where the straight top edge does, clear of the rounded corner.
    const qreal x = outline.left() + std::max<qreal>(kPaddingLeft, radius);
    return {x, outline.top() - metrics.height() / 2.0, qreal(metrics.horizontalAdvance(m_label)),
            qreal(metrics.height())};
}

void TextFiledComponent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor blue = outlineColor();
    const QRectF outline = QRectF(outlineRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(kFieldRadius, outline.height() / 2);

    QRectF gap;
    // The floating label is drawn before the clip below is set, since that clip removes the very
    // area it stands in.
    if (const QRectF labelRect = floatingLabelRect(); !labelRect.isNull()) {
        gap = labelRect.adjusted(-kLabelGapPadding, 0, kLabelGapPadding, 0);
        painter.setFont(floatingLabelFont());
        painter.setPen(blue);
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, m_label);
    }

    // Saved so that the clip applies to the outline alone.
    painter.save();
    if (!gap.isNull())
        painter.setClipRegion(QRegion(rect()).subtracted(QRegion(gap.toAlignedRect())));
    painter.setPen(QPen(blue, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, radius, radius);
    painter.restore();

    if (!m_label.isEmpty() && !isLabelFloating()) {
        // At rest the label sits where the first line of text will be.
        const QRect editorRect = editor()->geometry();
        const QFontMetrics inputMetrics(editor()->font());
        // In a field of several lines the label is centred on the first line, not on the whole
        // editor.
        const QRect lineRect(editorRect.left(), editorRect.top(), editorRect.width(),
                             m_lineEdit ? editorRect.height() : inputMetrics.lineSpacing());
        painter.setFont(restingLabelFont());
        painter.setPen(blue);
        painter.drawText(lineRect, Qt::AlignLeft | Qt::AlignVCenter, m_label);
    }
}

void TextFiledComponent::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The line breaks were computed for the old width.
    updateErrorLabel();
}

bool TextFiledComponent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_textEdit && m_keyboardType == KeyboardType::Text &&
        event->type() == QEvent::KeyPress) {
        // Several lines of plain text: Enter finishes the input rather than breaking a line.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true keeps the key from the editor, so no line break is inserted.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit submitted();
            return true;
        }
    }
    // Focus events are only observed here; they go on to the editor, which needs them for its
    // cursor.
    if (watched == editor() &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The focus sits in the editor; the ring goes around the whole outline.
        FocusRing::handleFocusEvent(this, static_cast<QFocusEvent*>(event), [this] {
            // Like the outline, the ring leaves the floating label clear.
            const QRectF outline(outlineRect());
            return FocusRing::Outline{
                outline, std::min<qreal>(kFieldRadius, outline.height() / 2),
                floatingLabelRect().adjusted(-kLabelGapPadding, 0, kLabelGapPadding, 0)};
        });
        update(); // the label floats up on focus and rests again when left empty
    }
    return QWidget::eventFilter(watched, event);
}
