// A replaceable handler that any thread may read or swap. Internal to the
// platform layer.
#pragma once

#include <mutex>
#include <utility>

namespace zp::detail {

template <typename Handler>
class THandlerSlot {
public:
    // A copy, so the handler runs outside the lock (it may install another).
    Handler Get() {
        std::lock_guard<std::mutex> hold(lock_);
        return handler_;
    }
    Handler Swap(Handler handler) {
        std::lock_guard<std::mutex> hold(lock_);
        std::swap(handler_, handler);
        return handler;
    }

private:
    std::mutex lock_;
    Handler handler_;
};

}  // namespace zp::detail
