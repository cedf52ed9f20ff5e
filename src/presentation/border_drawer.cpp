/*
 * Makes the border's dynamic mesh and a material block holding the baker's lookup texture, and
 * makes the block again on enable once that texture exists.
 */
#include "presentation/border_drawer.h"

#include "engine/mesh.h"
#include "engine/render/texture.h"
#include "engine/shader.h"
#include "presentation/ao_baker.h"

namespace Kestrow {

void BorderDrawer::OnStart() {
    mesh = std::make_shared<engine::Mesh>("Border");
    mesh->MarkDynamic();
    SetupBlock();
}

void BorderDrawer::OnEnable() {
    if (aoBaker && aoBaker->marchingSquaresTex) SetupBlock();
}

// Each call replaces the block with a new material; without a baker its texture is null.
void BorderDrawer::SetupBlock() {
    block = std::make_shared<engine::Material>("BorderBlock");
    block->SetTexture("_MainTex", aoBaker ? aoBaker->marchingSquaresTex : nullptr);
}

}  // namespace Kestrow
