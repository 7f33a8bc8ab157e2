#pragma once

#include <QString>

#include <optional>

class QWidget;

// The modal progress dialog shown while a request runs.
class LoadingUtils {
public:
    // The dialog's route name on the navigation stack.
    static QString routeName() { return QStringLiteral("loadingDialog"); }

    // Pushes the dialog onto the root navigation stack above `context`; the operator cannot
    // close it.
    static void showLoadingDialog(QWidget* context, std::optional<QString> subTitle = {});
    // Pops the top route of `context`'s navigation stack, which the caller guarantees is the
    // dialog it opened.
    static void hideLoadingDialog(QWidget* context);
};
