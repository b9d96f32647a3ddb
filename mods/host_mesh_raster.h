// Software rasterizer for loaded meshes: places the limbs, projects through
// the caller's callback, clips at the near plane and draws into a private
// supersampled buffer over the model's screen rectangle, then resolves it into
// the caller's 32-bit target with coverage-weighted blending.
#pragma once

#include <cstdint>

#include "mods/host_mesh.h"

// Returns the number of target pixels written; 0 when refused or nothing was
// written. Keeps no state: several threads may draw one mesh into different targets.
int32_t host_mesh_draw(const HostMeshDrawParams *params);
