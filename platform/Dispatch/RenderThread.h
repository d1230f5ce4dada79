// Marks the threads that render audio, so that shared code can avoid locking, allocating
// and printing there.
#pragma once

namespace kivo {

// [any thread]
bool isRenderThread() noexcept;
void setRenderThread(bool flag) noexcept;

// Marks the current thread as a render thread for the lifetime of the scope.
class RenderThreadScope {
public:
    RenderThreadScope() noexcept : previous_(isRenderThread()) { setRenderThread(true); }
    ~RenderThreadScope() { setRenderThread(previous_); }
    RenderThreadScope(const RenderThreadScope&) = delete;
    RenderThreadScope& operator=(const RenderThreadScope&) = delete;

private:
    bool previous_;
};

}  // namespace kivo
