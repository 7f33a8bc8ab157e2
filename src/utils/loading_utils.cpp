/*
 * Shows the upload progress dialog as a named route and takes it away again. Showing builds a
 * fresh widget and hands it to the root stack; hiding pops whatever is on top, so the two calls
 * must be paired and nothing may be left open above the dialog.
 */
#include "utils/loading_utils.h"

#include "platform/navigation/navigation_stack.h"
#include "platform/theme/material_theme.h"
#include "platform/widgets/circular_progress_indicator.h"

#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace {

std::unique_ptr<QWidget> buildContent(const std::optional<QString>& subTitle)
{
    auto content = std::make_unique<QWidget>();
    content->setObjectName(QStringLiteral("loadingDialog"));
    auto* column = new QVBoxLayout(content.get());
    column->setContentsMargins(7, 0, 0, 0);
    column->setSpacing(0);
    // Keeps the content from being made smaller than its labels and spinner need.
    column->setSizeConstraint(QLayout::SetMinimumSize);

    auto* indicator = new CircularProgressIndicator(content.get());
    indicator->setObjectName(QStringLiteral("loadingIndicator"));
    column->addWidget(indicator, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    auto* title = new QLabel(QStringLiteral("Wird hochgeladen\u2026"), content.get());
    title->setObjectName(QStringLiteral("loadingTitle"));
    title->setFont(MaterialTheme::textFont(16));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    // An absent subtitle leaves out its spacing too; an empty one still adds a label.
    if (subTitle) {
        column->addSpacing(8);
        auto* sub = new QLabel(*subTitle, content.get());
        sub->setObjectName(QStringLiteral("loadingSubTitle"));
        sub->setFont(MaterialTheme::textFont(14));
        sub->setAlignment(Qt::AlignCenter);
        sub->setWordWrap(true);
        column->addWidget(sub);
    }
    return content;
}

} // namespace

void LoadingUtils::showLoadingDialog(QWidget* context, std::optional<QString> subTitle)
{
    NavigationStack* stack = NavigationStack::rootOf(context);
    if (!stack) {
        // A missing stack is only logged, so the caller carries on without a dialog.
        qWarning("LoadingUtils: no navigation stack above the context");
        return;
    }
    stack->pushDialog(buildContent(subTitle), false, routeName());
}

void LoadingUtils::hideLoadingDialog(QWidget* context)
{
    // Without a stack this does nothing, and logs nothing.
    if (NavigationStack* stack = NavigationStack::of(context))
        stack->pop();
}
