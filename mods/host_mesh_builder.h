// Assembles a model piece by piece and writes it as a mesh blob the loader
// accepts. No global state: any number of builders may exist at once.
// Failures come back as constant "builder: " texts; nothing prints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mods/host_mesh.h"

struct HostMeshBuilder;

HostMeshBuilder *host_mesh_builder_create();
void host_mesh_builder_destroy(HostMeshBuilder *builder);

// Each add returns the new or deduplicated index, -1 when refused.
int32_t host_mesh_builder_add_texture(HostMeshBuilder *builder, uint32_t width, uint32_t height, uint32_t wrap_s,
                                      uint32_t wrap_t, uint32_t mask_s, uint32_t mask_t, const uint32_t *texels);
int32_t host_mesh_builder_add_material(HostMeshBuilder *builder, uint32_t flags, int32_t texture,
                                       const uint8_t *color0, const uint8_t *color1);
int32_t host_mesh_builder_begin_display_list(HostMeshBuilder *builder, const char *name);
// 1 when added to the current display list, else 0.
int host_mesh_builder_add_triangle(HostMeshBuilder *builder, uint32_t material, const HostMeshVertex *vertices);
int32_t host_mesh_builder_add_limb(HostMeshBuilder *builder, int32_t parent, int32_t display_list,
                                   const float *translation, const float *rotation);
int32_t host_mesh_builder_add_pose(HostMeshBuilder *builder, const char *name, const float *vector,
                                   const float *rotations, uint32_t count);
void host_mesh_builder_set_model_scale(HostMeshBuilder *builder, float scale);

// On success hands out a malloc'd blob the caller frees with free(); the builder is unchanged.
int host_mesh_builder_finish(const HostMeshBuilder *builder, uint8_t **blob, size_t *size, const char **message);

uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *builder);
