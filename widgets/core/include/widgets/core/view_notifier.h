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
    virtual void ViewListenerSpareA() {}
    virtual void ViewListenerSpareB() {}
    // Told the view it is added to (with the attach flag), and null just before its owner
    // deletes it; the listener keeps it as its notifier.
    virtual void ViewListenerAttach(View* view) { notifier = view; }
    // Every event of the view; false vetoes where the view allows it.
    virtual bool ViewListenerHandle(int32_t code, void* arg) = 0;

    View* notifier = nullptr; // the view that owns (and deletes) this listener, or null
};

class ViewNotifier {
public:
    ViewNotifier() = default;
    ViewNotifier(const ViewNotifier&) = delete;
    ViewNotifier& operator=(const ViewNotifier&) = delete;
    // Drops the listeners (the owning view has deleted its own by then).
    virtual ~ViewNotifier();

    // Before `anchor`, or at the end when `anchor` is null or not in the list; then, with
    // `attach`, the listener is told this view.
    void ViewAddListener(ViewListener* listener, ViewListener* anchor, bool attach = false);
    // Every listener in order, all of them; the AND of their answers (true without listeners).
    bool ViewNotify(int32_t code, void* arg);

    const std::vector<ViewListener*>* Listeners() const { return listeners_; }

protected:
    // The view this notifier begins (what attached listeners are told).
    virtual View* NotifierView() { return nullptr; }
    // Listeners whose notifier is `owner` are told null and deleted, the others only dropped; the
    // list goes. An error a listener raises ends the teardown and is swallowed.
    void ReleaseListeners(View* owner);

private:
    std::vector<ViewListener*>* listeners_ = nullptr;
};

// The local time in milliseconds (the local wall clock, as a 100-nanosecond count divided by 10000).
int64_t& LocalTimeMs(int64_t& out);

} // namespace mizar::widgets
