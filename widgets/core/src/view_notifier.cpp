/*
 * Keeps a view's listeners in a list created on first use, tells them of events in list order and
 * combines their answers; a separate helper gives local time in milliseconds.
 */
#include "widgets/core/view_notifier.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace mizar::widgets {

ViewNotifier::~ViewNotifier() {
    // A null view matches no listener, so this frees the list but deletes no listener.
    ReleaseListeners(nullptr);
}

void ViewNotifier::ReleaseListeners(View* self) {
    if (!listeners_) return;
    std::vector<ViewListener*>* list = listeners_;
    // Cleared first, so a call back into this notifier during deletion finds no list.
    listeners_ = nullptr;
    try {
        for (ViewListener* l : *list) {
            // Only listeners attached to this view are owned here; others stay alive.
            if (l && self && l->notifier == self) {
                l->ViewListenerAttach(nullptr);
                delete l;
            }
        }
    } catch (...) {
    }
    delete list;
}

void ViewNotifier::ViewAddListener(ViewListener* listener, ViewListener* anchor, bool attach) {
    if (!listener) return;
    if (!listeners_) listeners_ = new std::vector<ViewListener*>;
    auto at = anchor ? std::find(listeners_->begin(), listeners_->end(), anchor) : listeners_->end();
    // An anchor that is not in the list appends: a listener must never be taken and then lost.
    listeners_->insert(at, listener);
    if (attach) listener->ViewListenerAttach(NotifierView());
}

bool ViewNotifier::ViewNotify(int32_t code, void* arg) {
    if (!listeners_) return true;
    // Each listener is called before the && is evaluated, so a false answer doesn't stop later
    // ones.
    bool all = true;
    // By index: a listener may add another while it is told.
    for (size_t i = 0; i < listeners_->size(); ++i)
        if (ViewListener* l = (*listeners_)[i]) all = l->ViewListenerHandle(code, arg) && all;
    return all;
}

int64_t& LocalTimeMs(int64_t& out) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // tm_gmtoff is in seconds: two hours ahead of UTC adds 7,200,000 ms.
    out = ms + int64_t(local.tm_gmtoff) * 1000;
    return out;
}

} // namespace mizar::widgets
