#pragma once
// Outside observers of a view: a view asks its listeners before (or tells them after) it acts,
// and a false answer vetoes where the operation allows it.
#include <cstdint>
#include <vector>

namespace mizar::widgets {

class View;

class ViewListener {
public:
    virtual ~ViewListener() = default;
    // Called with 0 by the owning view just before it deletes the listener.
    virtual void Detach(int32_t) {}
    // False vetoes.
    virtual bool OnNotify(int32_t code, void* arg) = 0;

    View* owner = nullptr; // the view that deletes this listener with itself, or null
};

class ViewNotifier {
public:
    ViewNotifier() = default;
    ViewNotifier(const ViewNotifier&) = delete;
    ViewNotifier& operator=(const ViewNotifier&) = delete;
    // Drops the listeners (the owning view has deleted its own by then).
    virtual ~ViewNotifier();

    // Before `before`, or at the end when `before` is null or not in the list.
    void ViewAddListener(ViewListener* listener, ViewListener* before);
    // Every listener in order, all of them; the AND of their answers (true without listeners).
    bool ViewNotify(int32_t code, void* arg);

    const std::vector<ViewListener*>* Listeners() const { return listeners_; }

protected:
    // Listeners owned by `owner` are detached and deleted, the others only dropped; the list goes.
    void ReleaseListeners(View* owner);

private:
    std::vector<ViewListener*>* listeners_ = nullptr;
};

// The local time in milliseconds (the local wall clock, as a 100-nanosecond count divided by 10000).
int64_t& LocalTimeMs(int64_t& out);

} // namespace mizar::widgets
