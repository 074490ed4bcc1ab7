// When painted forms are presented and invalidated ones repainted. Internal
// to the user-interface layer.
#pragma once

namespace zp::detail {

// Paints inside a batch are presented once, when the thread's outermost
// batch ends.
class TPaintBatch {
public:
    TPaintBatch();
    ~TPaintBatch();
    TPaintBatch(const TPaintBatch&) = delete;
    TPaintBatch& operator=(const TPaintBatch&) = delete;
};

// User-interface thread: repaints the forms marked by Invalidate, then
// presents the forms whose surfaces were painted.
void RepaintInvalidForms();
void PresentPaintedForms();

}  // namespace zp::detail
