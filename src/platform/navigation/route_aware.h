#pragma once

// Implemented by a page (or dialog content) that needs its place in the widget tree, e.g. to
// look up state objects: its constructor runs before the navigation stack adopts it, so such
// work goes into initState(), which the stack calls once, right after adopting it.
class RouteAware {
public:
    virtual ~RouteAware() = default;
    virtual void initState() = 0;
};
