/*
 * Recycles command lists so that their storage is reused. A list belongs to the pool throughout:
 * it waits in `idle` or, while a caller holds its raw pointer, in `out`, and moves between the two
 * with Get and Release.
 */
#include "engine/render/command_buffer.h"

#include <algorithm>

#include "engine/log.h"

namespace engine {

std::string RenderTargetIdentifier::Describe() const {
    switch (kind) {
    case Kind::CameraTarget: return "CameraTarget";
    case Kind::Temporary: return name;
    case Kind::Texture: return texture ? texture->name : "null";
    }
    return "?";
}

namespace {
struct Pool {
    std::vector<std::unique_ptr<CommandBuffer>> idle;
    std::vector<std::unique_ptr<CommandBuffer>> out;
};
Pool& P() {
    static Pool p;
    return p;
}
}  // namespace

CommandBuffer* CommandBufferPool::Get(std::string name) {
    Pool& p = P();
    std::unique_ptr<CommandBuffer> b;
    if (!p.idle.empty()) {
        b = std::move(p.idle.back());
        p.idle.pop_back();
        b->Clear();
        b->name = std::move(name);
    } else {
        b = std::make_unique<CommandBuffer>(std::move(name));
    }
    p.out.push_back(std::move(b));
    // The pointer stays good while `out` grows or shrinks, since the vector moves the unique_ptrs
    // and not the lists.
    return p.out.back().get();
}

void CommandBufferPool::Release(CommandBuffer* buffer) {
    if (!buffer) return;
    Pool& p = P();
    auto it = std::find_if(p.out.begin(), p.out.end(), [&](const auto& b) { return b.get() == buffer; });
    if (it == p.out.end()) {
        // A list released twice in a row also ends here, since it already sits in `idle`.
        Log::Warning("CommandBufferPool::Release: the list '" + buffer->name + "' is not from the pool");
        return;
    }
    (*it)->Clear();
    p.idle.push_back(std::move(*it));
    p.out.erase(it);
}

int CommandBufferPool::outstanding() { return static_cast<int>(P().out.size()); }

void CommandBufferPool::ResetForTests() {
    P().idle.clear();
    P().out.clear();
}

}  // namespace engine
