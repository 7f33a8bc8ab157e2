#pragma once

#include "platform/state/change_notifier.h"

// The capture screen's body listens to this object; it has no state and never notifies.
class CanonCameraProvider : public ChangeNotifier {
    Q_OBJECT

public:
    using ChangeNotifier::ChangeNotifier;
};
